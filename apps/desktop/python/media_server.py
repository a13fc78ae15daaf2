#!/usr/bin/env python3
"""The local media server (narration, music, video, images, upscaling) on a
loopback port.

    media_server.py --port PORT --host 127.0.0.1

The model folders come from the environment (ACE_STEP_MODEL_DIR,
KOKORO_MODEL_DIR, ...). This build holds no media model: GET /health answers
loaded, and every endpoint answers in its form with small stand-in media
(silent WAV audio, an 8 x 8 grey JPEG, a one-second black MP4):

    GET  /tts/engines       -> [{"engine","label","available","reason","voices",
                                 "supports_voice_cloning","supports_voice_design"}]
    POST /tts/segments      {"lines","engine",...} -> {"data","content_type",
                                 "duration_seconds","segments":[{"text","start","end"}],"engine"}
    POST /tts               {"text","engine",...} -> WAV
    POST /t2m               {"prompt","duration_seconds"} -> WAV
    POST /t2i, /i2i         {"prompt","width","height","model",...} -> JPEG
    POST /t2v, /i2v         {"prompt","duration_seconds",...} -> MP4
    POST /canvas-animate    {"preset","width","height",...,"layers"} -> MP4
    POST /upscale           {"input_path","scale","kind"} -> {"output_path"} (a copy of the input)
"""

import base64
import io
import os
import shutil
import wave

import local_server
from local_server import Refused, json_body, member

_RATE = 8000
_ENGINES = ("kokoro", "qwen3_tts", "fish_s2_pro")
_JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAgAAAQABAAD//gAQTGF2YzU5LjM3LjEwMAD/2wBDAAgEBAQEBAUFBQUFBQYGBgYGBgYGBgYGBgYHBwcI"
    "CAgHBwcGBgcHCAgICAkJCQgICAgJCQoKCgwMCwsODg4RERT/xABKAAEAAAAAAAAAAAAAAAAAAAAAAQEAAAAAAAAAAAAAAAAA"
    "AAAAEAEAAAAAAAAAAAAAAAAAAAAAEQEAAAAAAAAAAAAAAAAAAAAA/8AAEQgACAAIAwEiAAIRAAMRAP/aAAwDAQACEQMRAD8A"
    "AA//2Q==")
_MP4 = base64.b64decode(
    "AAAAIGZ0eXBpc29tAAACAGlzb21pc28yYXZjMW1wNDEAAAMVbW9vdgAAAGxtdmhkAAAAAAAAAAAAAAAAAAAD6AAAA+gAAQAA"
    "AQAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAgAAAj90cmFrAAAAXHRraGQAAAADAAAAAAAAAAAAAAABAAAAAAAAA+gAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAA"
    "AAAAAAABAAAAAAAAAAAAAAAAAABAAAAAABAAAAAQAAAAAAAkZWR0cwAAABxlbHN0AAAAAAAAAAEAAAPoAAAAAAABAAAAAAG3"
    "bWRpYQAAACBtZGhkAAAAAAAAAAAAAAAAAABAAAAAQABVxAAAAAAALWhkbHIAAAAAAAAAAHZpZGUAAAAAAAAAAAAAAABWaWRl"
    "b0hhbmRsZXIAAAABYm1pbmYAAAAUdm1oZAAAAAEAAAAAAAAAAAAAACRkaW5mAAAAHGRyZWYAAAAAAAAAAQAAAAx1cmwgAAAA"
    "AQAAASJzdGJsAAAAvnN0c2QAAAAAAAAAAQAAAK5hdmMxAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAABAAEABIAAAASAAAAAAA"
    "AAABFUxhdmM1OS4zNy4xMDAgbGlieDI2NAAAAAAAAAAAAAAAGP//AAAANGF2Y0MBZAAK/+EAF2dkAAqs2V7ARAAAAwAEAAAD"
    "AAg8SJZYAQAGaOvjyyLA/fj4AAAAABBwYXNwAAAAAQAAAAEAAAAUYnRydAAAAAAAABYoAAAWKAAAABhzdHRzAAAAAAAAAAEA"
    "AAABAABAAAAAABxzdHNjAAAAAAAAAAEAAAABAAAAAQAAAAEAAAAUc3RzegAAAAAAAALFAAAAAQAAABRzdGNvAAAAAAAAAAEA"
    "AANFAAAAYnVkdGEAAABabWV0YQAAAAAAAAAhaGRscgAAAAAAAAAAbWRpcmFwcGwAAAAAAAAAAAAAAAAtaWxzdAAAACWpdG9v"
    "AAAAHWRhdGEAAAABAAAAAExhdmY1OS4yNy4xMDAAAAAIZnJlZQAAAs1tZGF0AAACrQYF//+p3EXpvebZSLeWLNgg2SPu73gy"
    "NjQgLSBjb3JlIDE2NCByMzA5NSBiYWVlNDAwIC0gSC4yNjQvTVBFRy00IEFWQyBjb2RlYyAtIENvcHlsZWZ0IDIwMDMtMjAy"
    "MiAtIGh0dHA6Ly93d3cudmlkZW9sYW4ub3JnL3gyNjQuaHRtbCAtIG9wdGlvbnM6IGNhYmFjPTEgcmVmPTMgZGVibG9jaz0x"
    "OjA6MCBhbmFseXNlPTB4MzoweDExMyBtZT1oZXggc3VibWU9NyBwc3k9MSBwc3lfcmQ9MS4wMDowLjAwIG1peGVkX3JlZj0x"
    "IG1lX3JhbmdlPTE2IGNocm9tYV9tZT0xIHRyZWxsaXM9MSA4eDhkY3Q9MSBjcW09MCBkZWFkem9uZT0yMSwxMSBmYXN0X3Bz"
    "a2lwPTEgY2hyb21hX3FwX29mZnNldD0tMiB0aHJlYWRzPTEgbG9va2FoZWFkX3RocmVhZHM9MSBzbGljZWRfdGhyZWFkcz0w"
    "IG5yPTAgZGVjaW1hdGU9MSBpbnRlcmxhY2VkPTAgYmx1cmF5X2NvbXBhdD0wIGNvbnN0cmFpbmVkX2ludHJhPTAgYmZyYW1l"
    "cz0zIGJfcHlyYW1pZD0yIGJfYWRhcHQ9MSBiX2JpYXM9MCBkaXJlY3Q9MSB3ZWlnaHRiPTEgb3Blbl9nb3A9MCB3ZWlnaHRw"
    "PTIga2V5aW50PTI1MCBrZXlpbnRfbWluPTEgc2NlbmVjdXQ9NDAgaW50cmFfcmVmcmVzaD0wIHJjX2xvb2thaGVhZD00MCBy"
    "Yz1jcmYgbWJ0cmVlPTEgY3JmPTIzLjAgcWNvbXA9MC42MCBxcG1pbj0wIHFwbWF4PTY5IHFwc3RlcD00IGlwX3JhdGlvPTEu"
    "NDAgYXE9MToxLjAwAIAAAAAQZYiEABX//vfJ78Cm69vfgQ==")


def silent_wav(seconds):
    out = io.BytesIO()
    with wave.open(out, "wb") as audio:
        audio.setnchannels(1)
        audio.setsampwidth(2)
        audio.setframerate(_RATE)
        audio.writeframes(b"\0\0" * int(max(0.0, seconds) * _RATE))
    return out.getvalue()


def number(request, key, default=None, required=True):
    return member(request, key, (int, float), default, required)


def engine_of(request):
    engine = member(request, "engine", str)
    if engine not in _ENGINES:
        raise Refused(422, "Unknown engine: %s" % engine)
    return engine


def tts_engines(_body):
    def row(engine, label, available, reason, voices, cloning, design):
        return {
            "engine": engine,
            "label": label,
            "available": available,
            "reason": reason,
            "voices": voices,
            "supports_voice_cloning": cloning,
            "supports_voice_design": design,
        }

    return 200, [
        row("kokoro", "Fast narration voice", True, "", ["af_heart", {"id": "am_adam", "gender": "male"}], False, False),
        row("qwen3_tts", "Narration voice", False, "Not installed", [], True, True),
        row("fish_s2_pro", "Studio narration voice", False, "Needs a GPU with 12 GB", [], True, False),
    ]


def tts_segments(body):
    request = json_body(body)
    lines = member(request, "lines", list)
    engine = engine_of(request)
    gap = number(request, "gap_seconds", 0.25, required=False)
    if not lines or not all(isinstance(line, str) for line in lines):
        raise Refused(422, "lines must be a list of texts")
    segments, at = [], 0.0
    for line in lines:
        length = 0.5 + 0.05 * len(line)
        segments.append({"text": line, "start": round(at, 3), "end": round(at + length, 3)})
        at += length + gap
    duration = round(at - gap, 3)
    return 200, {
        "data": base64.b64encode(silent_wav(duration)).decode("ascii"),
        "content_type": "audio/wav",
        "duration_seconds": duration,
        "segments": segments,
        "engine": engine,
    }


def tts(body):
    request = json_body(body)
    text = member(request, "text", str)
    engine_of(request)
    return 200, silent_wav(number(request, "duration_seconds", 0.0) or 0.5 + 0.05 * len(text)), "audio/wav"


def t2m(body):
    request = json_body(body)
    member(request, "prompt", str)
    return 200, silent_wav(number(request, "duration_seconds")), "audio/wav"


def image(needs_source):
    def generate(body):
        request = json_body(body)
        member(request, "prompt", str)
        for key in ("width", "height"):
            if not 256 <= member(request, key, int) <= 1280:
                raise Refused(422, "%s must lie in 256..1280" % key)
        if member(request, "model", str) not in ("4b", "9b"):
            raise Refused(422, "model must be 4b or 9b")
        if needs_source:
            member(request, "image_base64", str)
            number(request, "denoising_strength")
        return 200, _JPEG, "image/jpeg"

    return generate


def video(needs_source):
    def generate(body):
        request = json_body(body)
        member(request, "prompt", str)
        number(request, "duration_seconds")
        if needs_source:
            member(request, "image_base64", str)
        return 200, _MP4, "video/mp4"

    return generate


def canvas_animate(body):
    request = json_body(body)
    for key in ("preset", "background_color", "scene_exit"):
        member(request, key, str)
    for key in ("width", "height", "fps"):
        member(request, key, int)
    number(request, "duration_seconds")
    member(request, "layers", list)
    return 200, _MP4, "video/mp4"


def upscale(body):
    request = json_body(body)
    source = member(request, "input_path", str)
    scale = member(request, "scale", int)
    kind = member(request, "kind", str)
    if kind not in ("image", "video"):
        raise Refused(422, "kind must be image or video")
    if not os.path.isfile(source):
        raise Refused(404, "Input not found: %s" % source)
    stem, extension = os.path.splitext(source)
    output = "%s_x%d%s" % (stem, scale, extension)
    shutil.copyfile(source, output)
    return 200, {"output_path": output}


def main():
    args = local_server.parse_args("Zelvane local media server")
    routes = local_server.health_route(None)
    routes.update(
        {
            ("GET", "/tts/engines"): tts_engines,
            ("POST", "/tts/segments"): tts_segments,
            ("POST", "/tts"): tts,
            ("POST", "/t2m"): t2m,
            ("POST", "/t2i"): image(False),
            ("POST", "/i2i"): image(True),
            ("POST", "/t2v"): video(False),
            ("POST", "/i2v"): video(True),
            ("POST", "/canvas-animate"): canvas_animate,
            ("POST", "/upscale"): upscale,
        }
    )
    local_server.serve("media", args, routes)


if __name__ == "__main__":
    main()
