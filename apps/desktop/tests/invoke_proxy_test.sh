#!/usr/bin/env bash
# A proxy through `zelvane-dev invoke --startup --events`: the harness waits for
# the job's thread and writes its events in emission order.
set -u
dev="$1"
source "$(dirname "$0")/media_script.sh"
proxies="$XDG_CACHE_HOME/com.zelvane.desktop/proxies"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -pix_fmt yuv420p "$tmp/clip.mp4" ||
  { echo "FAIL making the clip"; exit 1; }
printf '{"sourcePath":"%s"}' "$tmp/clip.mp4" >"$tmp/generate.json"

run() {  # run EVENTS_FILE: the answer's last line
  local out
  out="$("$dev" invoke --startup --events "$1" generate_proxy "$tmp/generate.json")" || fail "generate_proxy exit $?: $out"
  printf '%s' "${out##*$'\n'}"
}
progress_of() { sed -n 's/.*"event":"proxy:progress".*"progress":\([^}]*\)}}$/\1/p' "$1"; }

# First run: 0.0, values up to 0.999, 1.0 at the end, 1.0 after the rename, done.
answer="$(run "$tmp/first.jsonl")"
case "$answer" in *'"cached":false}') ;; *) fail "first answer: $answer" ;; esac
mapfile -t p < <(progress_of "$tmp/first.jsonl")
n=${#p[@]}
if [ "$n" -lt 3 ] || [ "${p[0]}" != 0.0 ] || [ "${p[n - 1]}" != 1.0 ] || [ "${p[n - 2]}" != 1.0 ]; then
  fail "first progress: ${p[*]}"
fi
for ((i = 1; i < n - 2; i++)); do
  awk -v v="${p[i]}" 'BEGIN { exit !(v >= 0 && v <= 0.999) }' || fail "progress ${p[i]} out of range"
done
last="$(tail -n 1 "$tmp/first.jsonl")"
case "$last" in '{"event":"proxy:done","payload":{"jobId":"proxy-clip-'*'","sourcePath":"'"$tmp/clip.mp4"'","proxyPath":"'"$proxies"'/clip.'*'.mp4","reused":false}}') ;;
  *) fail "first done: $last" ;; esac
[ "$(wc -l <"$tmp/first.jsonl")" = $((n + 1)) ] || fail "first run: other events than progress and one done"

# A repeat is reused: cached, one 1.0, done with reused true.
answer="$(run "$tmp/second.jsonl")"
case "$answer" in *'"cached":true}') ;; *) fail "second answer: $answer" ;; esac
[ "$(progress_of "$tmp/second.jsonl")" = 1.0 ] || fail "second progress: $(progress_of "$tmp/second.jsonl")"
grep -q '"event":"proxy:done".*"reused":true}}$' "$tmp/second.jsonl" || fail "second done: $(cat "$tmp/second.jsonl")"

# A failing ffmpeg: its exit status and its line, and no .partial file left.
cp "$tmp/clip.mp4" "$tmp/other.mp4"
printf '{"sourcePath":"%s"}' "$tmp/other.mp4" >"$tmp/generate.json"
cat >"$tmp/ffmpeg" <<'EOF'
#!/bin/sh
for a; do last="$a"; done
: > "$last"
echo "other.mp4: Invalid data found when processing input" >&2
exit 1
EOF
chmod +x "$tmp/ffmpeg"
FFMPEG_PATH="$tmp/ffmpeg" run "$tmp/third.jsonl" >/dev/null
last="$(tail -n 1 "$tmp/third.jsonl")"
want='"error":"proxy ffmpeg error: ffmpeg exited with exit code: 1: other.mp4: Invalid data found when processing input"}}'
case "$last" in '{"event":"proxy:error",'*"$want") ;; *) fail "failing ffmpeg: $last" ;; esac
ls "$proxies" | grep -q partial && fail "a .partial file was left: $(ls "$proxies")"

finish
