#!/usr/bin/env bash
# zelvane-dev catalogue: one line per routed command, in the table's order.
set -u
tool="$1"
out="$("$tool" catalogue)"
rc=$?
fail=0
[ "$rc" = 0 ] || { echo "FAIL exit $rc"; fail=1; }
printf '%s\n' "$out" | python3 -c '
import json, sys
lines = sys.stdin.read().splitlines()
rows = [json.loads(line) for line in lines]
bad = 0
def check(cond, what):
    global bad
    if not cond:
        print("FAIL", what)
        bad = 1
check(len(rows) == 106, "106 rows, got %d" % len(rows))
check(len({r["name"] for r in rows}) == len(rows), "each name once")
for line, r in zip(lines, rows):
    check(list(r) == ["name", "kind", "state", "args"], "members in order: " + line)
    check(json.dumps(r, separators=(",", ":")) == line, "compact: " + line)
    check(r["kind"] in ("sync", "async") and isinstance(r["state"], bool), "kind and state: " + line)
by_name = {r["name"]: r for r in rows}
check(rows[0]["name"] == "editor_apply_command", "table order")
check(by_name["append_project_media_chunk"] == {"name": "append_project_media_chunk", "kind": "sync", "state": False, "args": []}, "the chunk row")
check(by_name["generate_canvas_animate"]["args"] == ["preset", "width", "height", "durationSeconds", "fps", "backgroundColor", "sceneExit", "layers"], "keys in reading order")
check(by_name["set_default_tts_provider"] == {"name": "set_default_tts_provider", "kind": "async", "state": True, "args": ["provider"]}, "a setter row")
check(by_name["cleanup_stale_download"]["args"] == [], "cleanup takes no argument")
sys.exit(bad)
' || fail=1
[ "$fail" = 0 ] && echo "all passed"
exit "$fail"
