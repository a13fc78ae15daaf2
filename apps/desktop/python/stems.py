#!/usr/bin/env python3
"""Stem separation for the desktop core.

    stems.py separate --input AUDIO --model MODEL --out ROOT

Writes vocals.wav, drums.wav, bass.wav and other.wav with manifest.json into
ROOT/<cache key>/ and prints the manifest as one JSON line on standard output
(progress goes to standard error, one line at a time). A result already in the
cache is reused ("cached": true). Standard library only; nothing is downloaded.

No separation model ships with the application, so the split is a stub made by
ffmpeg filters ("stub": true): vocals from the band of the centre, drums from
the highs, bass from the lows and other from the sides.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys

STEMS = ("vocals", "drums", "bass", "other")
SAMPLE_RATE = 44100

STUB_FILTERS = {
    "vocals": "pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1,highpass=f=200,lowpass=f=4000",
    "drums": "highpass=f=4000",
    "bass": "lowpass=f=200",
    "other": "pan=stereo|c0=c0-c1|c1=c1-c0",
}


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def manifest(ok, **fields):
    record = {
        "ok": ok,
        "source": fields.get("source"),
        "model": fields.get("model"),
        "cacheKey": fields.get("cacheKey"),
        "stemsDir": fields.get("stemsDir"),
        "stems": fields.get("stems", {}),
        "sampleRate": fields.get("sampleRate"),
        "stub": fields.get("stub", False),
        "cached": fields.get("cached", False),
        "error": fields.get("error"),
        "detail": fields.get("detail"),
    }
    return record


def emit(record):
    sys.stdout.write(json.dumps(record, separators=(",", ":")) + "\n")
    sys.stdout.flush()


def cache_key(path, model):
    st = os.stat(path)
    text = "\n".join([os.path.realpath(path), str(st.st_size), str(st.st_mtime_ns), model, "stub-1"])
    return hashlib.sha256(text.encode("utf-8", "surrogateescape")).hexdigest()[:16]


def write_manifest(folder, record):
    final = os.path.join(folder, "manifest.json")
    temp = final + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
        f.write("\n")
    os.replace(temp, final)


def reuse(folder):
    try:
        with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError):
        return None
    stems = record.get("stems") if isinstance(record, dict) else None
    if not record.get("ok") or not isinstance(stems, dict) or not stems:
        return None
    if not all(isinstance(p, str) and os.path.isfile(p) for p in stems.values()):
        return None
    record["cached"] = True
    return record


def stub_split(source, folder):
    ffmpeg = os.environ.get("FFMPEG_PATH") or "ffmpeg"
    graph = "[0:a]aformat=channel_layouts=stereo,asplit=4" + "".join("[i%d]" % i for i in range(4))
    outputs = []
    for i, name in enumerate(STEMS):
        graph += ";[i%d]%s[o%d]" % (i, STUB_FILTERS[name], i)
        outputs += ["-map", "[o%d]" % i, "-ar", str(SAMPLE_RATE), "-c:a", "pcm_s16le",
                    os.path.join(folder, name + ".wav")]
    args = [ffmpeg, "-nostdin", "-hide_banner", "-v", "error", "-y", "-i", "file:" + source,
            "-filter_complex", graph] + outputs
    run = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        lines = [l for l in run.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        return lines[-1] if lines else "ffmpeg exited with %d" % run.returncode
    return None


def separate(args):
    source = args.input
    model = args.model
    common = {"source": source, "model": model}
    if not os.path.isfile(source):
        emit(manifest(False, error="input_not_found", detail="audio file not found: " + source, **common))
        return 1
    key = cache_key(source, model)
    folder = os.path.join(args.out, key)
    cached = reuse(folder)
    if cached is not None:
        log("reusing stems in " + folder)
        emit(cached)
        return 0
    os.makedirs(folder, exist_ok=True)
    log("no separation model installed for %s: writing a filter split" % model)
    failure = stub_split(source, folder)
    if failure is not None:
        emit(manifest(False, error="ffmpeg_failed", detail=failure, cacheKey=key, stemsDir=folder, **common))
        return 1
    stems = {name: os.path.join(folder, name + ".wav") for name in STEMS}
    record = manifest(True, cacheKey=key, stemsDir=folder, stems=stems, sampleRate=SAMPLE_RATE, stub=True, **common)
    write_manifest(folder, record)
    log("stems written to " + folder)
    emit(record)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="stems.py")
    sub = parser.add_subparsers(dest="command", required=True)
    sep = sub.add_parser("separate")
    sep.add_argument("--input", required=True)
    sep.add_argument("--model", default="htdemucs")
    sep.add_argument("--out", default=os.path.join(os.path.expanduser("~"), ".cache", "zelvane-stems"))
    args = parser.parse_args(argv)
    try:
        return separate(args)
    except OSError as e:
        emit(manifest(False, source=args.input, model=args.model, error="os_error", detail=str(e)))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
