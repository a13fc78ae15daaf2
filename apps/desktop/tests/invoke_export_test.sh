#!/usr/bin/env bash
# A direct export through `zelvane-dev invoke --startup`: "export_start" of a
# small project with lavfi media writes a file whose frames, size and codecs
# ffprobe confirms; the harness waits for the job and writes its final poll
# answer as the pseudo-event "export_poll". A failing or cancelled re-export
# leaves the earlier file as it was.
set -u
dev="$1"
source "$(dirname "$0")/media_script.sh"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x90:rate=30:duration=1 -pix_fmt yuv420p "$tmp/clip.mp4" &&
  ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "$tmp/tone.wav" ||
  { echo "FAIL making the media"; exit 1; }

cat >"$tmp/args.json" <<JSON
{"args": {
  "project": {
    "metadata": {"id": "p1", "name": "Export test", "duration": 1000000, "createdAt": "", "updatedAt": ""},
    "currentSceneId": "s1", "version": 1,
    "settings": {"fps": {"numerator": 30, "denominator": 1}, "canvasSize": {"width": 160, "height": 90},
                 "background": {"type": "color", "color": "#000000"}},
    "scenes": [{"id": "s1", "name": "Scene", "isMain": true, "createdAt": "", "updatedAt": "", "bookmarks": [],
                "tracks": {"overlay": [], "audio": [],
                           "main": {"type": "video", "id": "main", "name": "Main", "elements": [
                             {"type": "video", "id": "v1", "name": "clip", "mediaId": "m1", "startTime": 0,
                              "duration": 1000000, "trimStart": 0, "trimEnd": 0, "params": {}}]}}}]},
  "config": {"width": 160, "height": 90, "fps": {"numerator": 30, "denominator": 1}, "format": "mp4",
             "quality": "low"},
  "outputPath": "$tmp/out.mp4",
  "mediaPaths": {"m1": "$tmp/clip.mp4"},
  "includeAudio": true,
  "audioWavPath": "$tmp/tone.wav"}}
JSON

out="$("$dev" invoke --startup --wait 300 --events "$tmp/events.jsonl" export_start "$tmp/args.json" 2>"$tmp/stderr")" ||
  fail "export_start exit $?: $out $(cat "$tmp/stderr")"
answer="${out##*$'\n'}"
id="$(printf '%s' "$answer" | sed -n 's/^{"jobId":"\(export-p1-[0-9]*\)","outputPath":".*"}$/\1/p')"
[ -n "$id" ] || fail "answer: $answer"
[ "$answer" = "{\"jobId\":\"$id\",\"outputPath\":\"$tmp/out.mp4\"}" ] || fail "answer: $answer"

video="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames \
  -of csv=p=0 "$tmp/out.mp4")"
[ "$video" = "h264,160,90,30" ] || fail "video stream: $video"
audio="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$tmp/out.mp4")"
[ "$audio" = aac ] || fail "audio stream: $audio"
size="$(stat -c %s "$tmp/out.mp4")"
want="{\"event\":\"export_poll\",\"payload\":{\"jobId\":\"$id\",\"status\":\"completed\",\"progress\":1.0,\"frameIndex\":30,"
want+="\"frameTotal\":30,\"outputPath\":\"$tmp/out.mp4\",\"bytesWritten\":$size}}"
[ "$(tail -n 1 "$tmp/events.jsonl")" = "$want" ] || fail "final poll: $(tail -n 1 "$tmp/events.jsonl")"
grep -q '^\[export\] encoder=[a-z0-9_]* hardware=\(true\|false\) soft=libx264$' "$tmp/stderr" ||
  fail "no encoder line: $(cat "$tmp/stderr")"
ls -A "$tmp" | grep -q '^\.out' && fail "a hidden sibling was left: $(ls -A "$tmp")"

# An encoder that gives up at once (decoding still works): the job ends in
# "error", the earlier file stays.
cp "$tmp/out.mp4" "$tmp/before.mp4"
cat >"$tmp/ffmpeg" <<SCRIPT
#!/bin/sh
for a; do [ "\$a" = pipe:0 ] && { echo "Unknown encoder" >&2; exit 1; }; done
exec "$(command -v ffmpeg)" "\$@"
SCRIPT
chmod +x "$tmp/ffmpeg"
FFMPEG_PATH="$tmp/ffmpeg" "$dev" invoke --startup --wait 300 --events "$tmp/failed.jsonl" export_start "$tmp/args.json" \
  >/dev/null 2>&1 || fail "failing export_start exit $?"
last="$(tail -n 1 "$tmp/failed.jsonl")"
case "$last" in '{"event":"export_poll","payload":{"jobId":"export-p1-'*'","status":"error",'*'"error":"io error: failed to write frame to ffmpeg: Broken pipe; ffmpeg stderr: Unknown encoder"}}') ;;
  *) fail "failing export: $last" ;; esac
cmp -s "$tmp/out.mp4" "$tmp/before.mp4" || fail "the earlier output changed"

# --cancel-after-frames: the job is cancelled once it has handed 3 frames to
# the encoder; the earlier file stays.
"$dev" invoke --startup --wait 300 --cancel-after-frames 3 --events "$tmp/cancel.jsonl" export_start "$tmp/args.json" \
  >/dev/null 2>&1 || fail "cancelled export_start exit $?"
grep -q '^{"event":"cancel","payload":{"jobId":"export-p1-[0-9-]*","answer":null}}$' "$tmp/cancel.jsonl" ||
  fail "no cancel event: $(cat "$tmp/cancel.jsonl")"
last="$(tail -n 1 "$tmp/cancel.jsonl")"
case "$last" in '{"event":"export_poll","payload":{"jobId":"export-p1-'*'","status":"cancelled",'*'"frameIndex":3,'*) ;;
  *) fail "cancelled export: $last" ;; esac
cmp -s "$tmp/out.mp4" "$tmp/before.mp4" || fail "the cancelled export changed the earlier output"

finish
