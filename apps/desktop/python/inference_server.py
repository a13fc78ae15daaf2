#!/usr/bin/env python3
"""The local inference server (chat, scripts, embeddings, image analysis,
transcription) on a loopback port.

    inference_server.py --port PORT --host 127.0.0.1 --model-dir DIR
                        --adapter DIR --vision-adapter DIR

This build holds no language model: GET /health reports both models loaded so
that the program's start-up and health checks can be exercised; the model
endpoints are added with the local AI clients.
"""

import local_server


def main():
    args = local_server.parse_args("Zelvane local inference server")
    local_server.serve("inference", args, local_server.health_route(args.model_dir))


if __name__ == "__main__":
    main()
