#!/usr/bin/env python3
"""The local inference server (chat, scripts, embeddings, image analysis,
transcription) on a loopback port.

    inference_server.py --port PORT --host 127.0.0.1 --model-dir DIR
                        --adapter DIR --vision-adapter DIR

This build holds no language model: GET /health reports both models loaded,
and every endpoint answers in its record's form from what it was sent, so that
the program's clients can be exercised end to end:

    POST /chat             {"message","history","context"} -> {"response"}
    POST /generate-script  {"topic","tone","duration","revision"?,"previousScript"?} -> {"script","source"}
    POST /embed            {"texts","prefix"} -> {"embeddings": 8 numbers per text,"dim": 8}
    POST /analyze          {"images","prompt","max_tokens"} -> {"descriptions":[{"index","text"}]}
    POST /transcribe       {"audio_path","language","word_timestamps"} -> {"text","segments","language","source"}
"""

import hashlib
import os

import local_server
from local_server import Refused, json_body, member

_DIM = 8


def chat(body):
    request = json_body(body)
    message = member(request, "message", str)
    history = member(request, "history", list)
    return 200, {"response": "(%d earlier turns) You said: %s" % (len(history), message)}


def generate_script(body):
    request = json_body(body)
    topic, tone, duration = (member(request, key, str) for key in ("topic", "tone", "duration"))
    previous = member(request, "previousScript", str, required=False)
    revision = member(request, "revision", str, required=False)
    script = "A %s script about %s, %s long." % (tone, topic, duration)
    if previous is not None:
        script = "%s Revised: %s" % (previous, revision or "as asked")
    return 200, {"script": script, "source": "local"}


def vector(prefix, text):
    digest = hashlib.sha256(("%s:%s" % (prefix, text)).encode("utf-8")).digest()
    return [round((byte - 127.5) / 127.5, 6) for byte in digest[:_DIM]]


def embed(body):
    request = json_body(body)
    texts = member(request, "texts", list)
    prefix = member(request, "prefix", str)
    if not all(isinstance(text, str) for text in texts):
        raise Refused(422, "Every text must be a string")
    return 200, {"embeddings": [vector(prefix, text) for text in texts], "dim": _DIM}


def analyze(body):
    request = json_body(body)
    images = member(request, "images", list)
    prompt = member(request, "prompt", str)
    member(request, "max_tokens", int, required=False)
    return 200, {"descriptions": [{"index": i, "text": "Image %d: %s" % (i + 1, prompt)} for i in range(len(images))]}


def transcribe(body):
    request = json_body(body)
    path = member(request, "audio_path", str)
    language = member(request, "language", str)
    with_words = member(request, "word_timestamps", bool)
    if not os.path.isfile(path):
        raise Refused(404, "Audio file not found: %s" % path)
    words = [{"text": "Hello", "start": 0.0, "end": 0.5}, {"text": "world", "start": 0.5, "end": 1.0}]
    segment = {"text": "Hello world", "start": 0.0, "end": 1.0, "words": words if with_words else []}
    return 200, {
        "text": "Hello world",
        "segments": [segment],
        "language": "en" if language == "auto" else language,
        "source": "local",
    }


def main():
    args = local_server.parse_args("Zelvane local inference server")
    routes = local_server.health_route(args.model_dir)
    routes.update(
        {
            ("POST", "/chat"): chat,
            ("POST", "/generate-script"): generate_script,
            ("POST", "/embed"): embed,
            ("POST", "/analyze"): analyze,
            ("POST", "/transcribe"): transcribe,
        }
    )
    local_server.serve("inference", args, routes)


if __name__ == "__main__":
    main()
