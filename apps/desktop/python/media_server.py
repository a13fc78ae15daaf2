#!/usr/bin/env python3
"""The local media server (narration, music, video, images, upscaling) on a
loopback port.

    media_server.py --port PORT --host 127.0.0.1

The model folders come from the environment (ACE_STEP_MODEL_DIR,
KOKORO_MODEL_DIR, ...). This build holds no media model: GET /health answers
with both models loaded; the media endpoints are added with the local AI
clients.
"""

import local_server


def main():
    args = local_server.parse_args("Zelvane local media server")
    local_server.serve("media", args, local_server.health_route(None))


if __name__ == "__main__":
    main()
