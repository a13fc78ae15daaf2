#!/usr/bin/env bash
# End-to-end checks of the audio verbs and of invoke with audio jobs: exact
# output and exit codes, events, cancellation and the resources folder.
set -u
tool="$1"
scripts="$2"  # the application's python folder (stems.py)
fail=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME="$tmp/cache"

check() {  # check NAME CONDITION-RESULT DETAIL
  if [[ "$2" == 0 ]]; then echo "ok   $1"; else echo "FAIL $1: $3"; fail=1; fi
}
expect() {  # expect NAME WANT_RC WANT_LAST_LINE -- command...
  local name="$1" want_rc="$2" want_out="$3"
  shift 4
  local out rc
  out="$("$@" 2>/dev/null)"
  rc=$?
  out="$(tail -n 1 <<<"$out")"
  [[ "$rc" == "$want_rc" && "$out" == "$want_out" ]]
  check "$name" $? "rc=$rc output=$out (wanted rc=$want_rc output=$want_out)"
}

if ! command -v ffmpeg >/dev/null; then echo "skip: ffmpeg not installed"; exit 0; fi

# Noise whose loudness changes, and the same delayed by one second.
ffmpeg -v error -f lavfi -i "anoisesrc=d=4:a=0.5:seed=3,volume='0.1+0.9*abs(sin(7*t)*sin(3.3*t+1))':eval=frame" \
  -ar 8000 -ac 1 "$tmp/a.wav"
ffmpeg -v error -i "$tmp/a.wav" -af adelay=1000:all=1 "$tmp/late.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" -ac 2 -c:a aac "$tmp/tone.m4a"

expect "audio-decode" 0 '{"sampleRate":8000.0,"durationSeconds":4.0,"sampleCount":32000}' -- \
  "$tool" audio-decode --out "$tmp/a.f32" "$tmp/a.wav"
check "audio-decode --out writes 4 bytes a sample" "$([[ $(stat -c %s "$tmp/a.f32") == 128000 ]]; echo $?)" "size"
expect "audio-decode of a missing file" 1 "open $tmp/none.wav: No such file or directory" -- \
  "$tool" audio-decode "$tmp/none.wav"
out="$("$tool" audio-decode "$tmp/tone.m4a")"
check "audio-decode through ffmpeg" "$([[ "$out" == '{"sampleRate":8000.0,"durationSeconds":'* ]]; echo $?)" "$out"
expect "audio-peaks of an empty range" 0 "[0]" -- "$tool" audio-peaks "$tmp/a.wav" 10:10
out="$("$tool" audio-envelope "$tmp/a.wav")"
check "audio-envelope without N is the multicam envelope" \
  "$([[ "$out" == *'"sampleCount":32000,"bucketCount":80,"sampleRate":8000}' ]]; echo $?)" "$out"
out="$("$tool" audio-envelope "$tmp/a.wav" 0)"
check "audio-envelope with N 0 has one bucket" "$([[ "$out" == *'"bucketCount":1,'* ]]; echo $?)" "$out"
expect "multicam-sync finds the delay" 0 "[0.0,1.0]" -- "$tool" multicam-sync 2 "$tmp/a.wav" "$tmp/late.wav"
expect "multicam-sync of one path decodes nothing" 0 "[0.0]" -- "$tool" multicam-sync 2 "$tmp/none.wav"
expect "multicam-sync fails on the first bad file" 1 "open $tmp/none.wav: No such file or directory" -- \
  "$tool" multicam-sync 2 "$tmp/a.wav" "$tmp/none.wav"

# A voice change cancelled while a slow ffmpeg runs.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nexec sleep 30\n' >"$tmp/bin/ffmpeg"
chmod +x "$tmp/bin/ffmpeg"
printf '{"audioPath":"%s","request":{"preset":"helium"},"outputPath":"%s"}' "$tmp/a.wav" "$tmp/out.wav" >"$tmp/vc.json"
expect "invoke --cancel-audio-after stops the voice changer" 1 "cancelled" -- \
  env FFMPEG_PATH="$tmp/bin/ffmpeg" "$tool" invoke --events "$tmp/vc-events" --cancel-audio-after 300 \
  apply_voice_changer "$tmp/vc.json"
events="$(cat "$tmp/vc-events")"
check "the cancel pseudo-event answers true" "$(grep -q '"event":"cancel","payload":{"jobId":"vc-[0-9]*","answer":true}' <<<"$events"; echo $?)" "$events"
check "one error event says cancelled" \
  "$([[ $(grep -c '"event":"audio_ml:error".*"error":"cancelled"' <<<"$events") == 1 ]]; echo $?)" "$events"

# Stem separation with the shipped script (stub split), then a mix of its stems.
printf '{"audioPath":"%s"}' "$tmp/a.wav" >"$tmp/sep.json"
out="$("$tool" invoke --events "$tmp/sep-events" --resources "$scripts" separate_stems "$tmp/sep.json" 2>/dev/null)"
check "separate_stems with stems.py answers a stub manifest" "$([[ "$out" == '{"ok":true,'*'"stub":true,"cached":false,'* ]]; echo $?)" "$out"
stems_dir="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["stemsDir"])' "$out")"
check "the stems lie under the cache folder" "$([[ "$stems_dir" == "$XDG_CACHE_HOME/com.zelvane.desktop/audio-ml/"* && -f "$stems_dir/manifest.json" ]]; echo $?)" "$stems_dir"
check "the script's log lines came as progress" "$(grep -q '"event":"audio_ml:progress","payload":{"jobId":"stems-[0-9]*","kind":"separate_stems","log":' "$tmp/sep-events"; echo $?)" "$(cat "$tmp/sep-events")"
out="$("$tool" invoke --resources "$scripts" separate_stems "$tmp/sep.json" 2>/dev/null)"
check "a second separation is served from the cache" "$([[ "$out" == *'"cached":true'* ]]; echo $?)" "$out"
printf '{"stemsDir":"%s","gains":{"vocals":0.5,"other":0}}' "$stems_dir" >"$tmp/mix.json"
out="$("$tool" invoke set_stem_mix "$tmp/mix.json" 2>/dev/null)"
check "set_stem_mix mixes the stems" "$([[ "$out" == '{"outputPath":"'"$stems_dir"'/remix-mix-'*'.wav"}' ]]; echo $?)" "$out"

# A job that registers only after the time: cancelled at its registration.
mkdir -p "$tmp/res"
printf 'import time\ntime.sleep(30)\nprint("{\\"ok\\":true}")\n' >"$tmp/res/stems.py"
expect "a separation registered after the time is cancelled at once" 1 "cancelled" -- \
  "$tool" invoke --events "$tmp/late-events" --resources "$tmp/res" --cancel-audio-after 0 separate_stems "$tmp/sep.json"
expect "separation without stems.py" 1 "stem sidecar missing: $tmp/cache/stems.py" -- \
  "$tool" invoke --resources "$tmp/cache" separate_stems "$tmp/sep.json"
exit $fail
