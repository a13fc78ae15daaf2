#!/usr/bin/env bash
# End-to-end checks of the media verbs (probe, decode-frame) on clips made
# here with ffmpeg's lavfi sources: exact output, exit codes, written pixels.
set -u
tool="$1"
fail=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "SKIP: ffmpeg or ffprobe not installed"
  exit 0
fi

# shellcheck source=expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

check() {  # check NAME CONDITION...
  local name="$1"
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 \
  -c:v libx264 -pix_fmt yuv420p "$tmp/clip.mp4"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:size=64x48:rate=25:duration=2 \
  -c:v ffv1 -pix_fmt bgra "$tmp/red.mkv"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=1 "$tmp/tone.wav"
mkdir "$tmp/folder" "$tmp/out"

expect "probe clip" 0 '{"width":320,"height":240,"fps":30.0,"duration":1.0}' -- "$tool" probe "$tmp/clip.mp4"
expect "probe red" 0 '{"width":64,"height":48,"fps":25.0,"duration":2.0}' -- "$tool" probe "$tmp/red.mkv"
expect "probe audio only" 1 "ffprobe JSON has no video stream" -- "$tool" probe "$tmp/tone.wav"
expect "probe missing" 1 "video file not found: $tmp/none.mp4" -- "$tool" probe "$tmp/none.mp4"
expect "probe folder" 1 "video file not found: $tmp/folder" -- "$tool" probe "$tmp/folder"
printf 'not a video' >"$tmp/junk.mp4"
expect "probe junk" 1 "ffprobe failed for $tmp/junk.mp4: " -- "$tool" probe "$tmp/junk.mp4"

# 2 s is the end of the 2 s clip: its last frame.
want="$(printf '%s\n' 64x48 64x48 'invalid seek time: NaN' 'invalid seek time: inf' \
  'invalid seek time: -0.5' 'invalid time: soon' 64x48 64x48)"
expect "decode-frame times in one process" 1 "$want" -- \
  "$tool" decode-frame --out "$tmp/out" "$tmp/red.mkv" 0 1.96 nan inf -0.5 soon -0 2
check "frame-0 holds 64x48 RGBA pixels" test "$(stat -c %s "$tmp/out/frame-0.rgba")" = 12288
check "frame-1 written, frame-2 not" test -f "$tmp/out/frame-1.rgba" -a ! -e "$tmp/out/frame-2.rgba"
check "frame-6 written for -0" test -f "$tmp/out/frame-6.rgba"
check "frame-7 is the last frame, frame-1's" cmp -s "$tmp/out/frame-7.rgba" "$tmp/out/frame-1.rgba"
# The first pixel is red, opaque (the colour source is limited-range YUV).
read -r r g b a < <(od -An -tu1 -N4 "$tmp/out/frame-0.rgba")
check "first pixel red" test "$r" -ge 240 -a "$g" -le 10 -a "$b" -le 10 -a "$a" = 255

expect "decode-frame all fine" 0 "$(printf '%s\n' 320x240 320x240 320x240)" -- \
  "$tool" decode-frame "$tmp/clip.mp4" 0 0.0333 0.5
expect "decode-frame missing file" 1 "video file not found: $tmp/none.mp4" -- \
  "$tool" decode-frame "$tmp/none.mp4" 0
expect "decode-frame without a time" 2 "" -- "$tool" decode-frame "$tmp/clip.mp4"
exit "$fail"
