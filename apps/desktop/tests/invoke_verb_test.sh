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

# An edit of the sample project: the answer is the edited project and the flags.
samples="$2"
payload="{\"args\":{\"project\":$(cat "$samples/sample-project.json"),\"command\":{\"type\":\"renameScene\",\"payload\":{\"sceneId\":\"scene-main\",\"name\":\"Renamed\"}}}}"
out="$(printf '%s' "$payload" | "$dev" invoke editor_apply_command -)"; rc=$?
last="${out##*$'\n'}"
case "$last" in
  '{"project":{'*'"name":"Renamed"'*'},"canUndo":true,"canRedo":false}') ;;
  *) echo "FAIL apply on the sample project: exit $rc, last line: ${last:0:200}"; failures=$((failures + 1)) ;;
esac
if [ "$rc" != 0 ]; then echo "FAIL apply on the sample project: exit $rc"; failures=$((failures + 1)); fi
# A second run is a fresh process with a fresh state: nothing to undo.
expect 1 "nothing to undo" editor_undo '{"args":{"projectId":"6f1c2a7e-3b4d-4e8f-9a01-2c3d4e5f6a7b"}}'

# A missing file is refused, not a crash.
out="$("$dev" invoke editor_undo /nonexistent/payload.json)"; rc=$?
if [ "$rc" != 1 ]; then echo "FAIL missing file: exit $rc ($out)"; failures=$((failures + 1)); fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "invoke verb: all cases passed"
