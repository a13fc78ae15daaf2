#!/usr/bin/env bash
# The render queue through `zelvane-dev invoke --startup`: a held queue keeps
# its job queued in render-queue.json; the next start restores it, the
# dispatcher runs it and the harness waits for it, writing the update events
# in order; a cancelled re-export leaves the earlier output untouched.
set -u
dev="$1"
samples="$2"
source "$(dirname "$0")/media_script.sh"
store="$XDG_DATA_HOME/com.zelvane.desktop/render-queue.json"
config='{"width":64,"height":36,"fps":{"numerator":10,"denominator":1},"format":"mp4","quality":"low"}'
printf '{"args":{"jobs":[{"project":%s,"config":%s,"outputPath":"%s","label":"first"}]}}' \
  "$(cat "$samples/sample-project.json")" "$config" "$tmp/out.mp4" >"$tmp/enqueue.json"
status_list() { sed -n 's/.*"event":"render-queue:update".*"status":"\([a-z]*\)".*/\1/p' "$1" | tr '\n' ' '; }

# Held: the answer is the new id, nothing is emitted, the job stays queued.
out="$("$dev" invoke --startup --hold-queue --events "$tmp/held.jsonl" enqueue_export "$tmp/enqueue.json")" ||
  fail "held enqueue exit $?: $out"
id="$(printf '%s' "${out##*$'\n'}" | sed -n 's/^\["\(render-6f1c2a7e-3b4d-4e8f-9a01-2c3d4e5f6a7b-[0-9]*-0\)"\]$/\1/p')"
[ -n "$id" ] || fail "held answer: $out"
[ -s "$tmp/held.jsonl" ] && fail "held run emitted: $(cat "$tmp/held.jsonl")"
grep -q '"status": "queued"' "$store" || fail "held store: $(cat "$store")"

# The next start restores and runs it; the wait covers it.
out="$("$dev" invoke --startup --wait 120 --events "$tmp/run.jsonl" list_render_queue)" || fail "run exit $?: $out"
statuses="$(status_list "$tmp/run.jsonl")"
case "$statuses" in running\ *done\ done\ | running\ *failed\ ) ;; *) fail "update statuses: $statuses" ;; esac
head -n 1 "$tmp/run.jsonl" | grep -q "\"id\":\"$id\".*\"status\":\"running\".*\"startedAt\":[0-9]" ||
  fail "claim event: $(head -n 1 "$tmp/run.jsonl")"
final="$(tail -n 1 "$tmp/run.jsonl")"
case "$final" in *'"finishedAt":'[0-9]*) ;; *) fail "end event: $final" ;; esac
grep -q '"status": "\(done\|failed\)"' "$store" || fail "store after the run: $(cat "$store")"
if case "$statuses" in *done*) true ;; *) false ;; esac; then
  probe="$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=codec_name,width,height,nb_read_frames \
    -of csv=p=0 "$tmp/out.mp4")"
  [ "$probe" = "h264,64,36,420" ] || fail "ffprobe: $probe"
fi

# A re-export cancelled after its first frame leaves the earlier file as it was.
printf 'earlier output' >"$tmp/keep.mp4"
sed "s#$tmp/out.mp4#$tmp/keep.mp4#" "$tmp/enqueue.json" >"$tmp/again.json"
out="$("$dev" invoke --startup --wait 120 --cancel-after-frames 1 --events "$tmp/cancel.jsonl" enqueue_export \
  "$tmp/again.json")" || fail "cancel run exit $?: $out"
[ "$(cat "$tmp/keep.mp4")" = "earlier output" ] || fail "the earlier output changed"
if grep -q '"event":"cancel"' "$tmp/cancel.jsonl"; then
  grep -q '"event":"cancel","payload":{"jobId":"render-[^"]*","answer":true}' "$tmp/cancel.jsonl" ||
    fail "cancel pseudo-event: $(grep '"event":"cancel"' "$tmp/cancel.jsonl")"
  tail -n 1 "$tmp/cancel.jsonl" | grep -q '"status":"canceled"' || fail "cancel end: $(tail -n 1 "$tmp/cancel.jsonl")"
fi

finish
