#!/usr/bin/env bash
# Runs `zelvane-dev invoke` as a script would and checks the last line of
# standard output and the exit code.
set -u
dev="$1"
failures=0

expect() {  # expect EXIT LAST_LINE NAME PAYLOAD
  local want_rc="$1" want_line="$2" name="$3" payload="$4"
  local out rc
  out="$(printf '%s' "$payload" | "$dev" invoke "$name" -)"
  rc=$?
  local last="${out##*$'\n'}"
  if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
    echo "FAIL invoke $name $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
    failures=$((failures + 1))
  fi
}

expect 1 "nothing to undo" editor_undo '{"args":{"projectId":"p"}}'
expect 1 "nothing to redo" editor_redo '{"args":["p"]}'
expect 0 "false" editor_evict_history '{"args":{"projectId":"p"}}'
expect 1 "Command editor_Undo not found" editor_Undo '{}'
expect 1 'invalid args `args` for command `editor_undo`: command editor_undo missing required key args' editor_undo '{}'
expect 1 'invalid args `args` for command `editor_undo`: invalid type: integer `7`, expected a string' \
  editor_undo '{"args":{"projectId":7}}'

# A missing file is refused, not a crash.
out="$("$dev" invoke editor_undo /nonexistent/payload.json)"; rc=$?
if [ "$rc" != 1 ]; then echo "FAIL missing file: exit $rc ($out)"; failures=$((failures + 1)); fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "invoke verb: all cases passed"
