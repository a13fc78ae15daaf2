#!/usr/bin/env bash
# `zelvane-dev invoke agent_validate_workflow FILE` as a script would run it: the
# last line of standard output and the exit code, with and without the state.
set -u
dev="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect EXIT LAST_LINE PAYLOAD
  local want_rc="$1" want_line="$2" payload="$3"
  printf '%s' "$payload" > "$work/payload.json"
  local out rc option
  for option in "" --no-state; do
    out="$("$dev" invoke $option agent_validate_workflow "$work/payload.json")"
    rc=$?
    local last="${out##*$'\n'}"
    if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
      echo "FAIL invoke $option agent_validate_workflow $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
      failures=$((failures + 1))
    fi
  done
}

expect 0 '{"ok":true,"steps":[],"issues":[]}' '{"workflow":[]}'
# Repeated ids: the third names the second's index.
expect 0 '{"ok":false,"steps":[{"id":"a","type":"fade_in","parameters":{}},{"id":"a","type":"fade_in","parameters":{}},{"id":"a","type":"fade_in","parameters":{}}],"issues":[{"stepIndex":1,"stepId":"a","code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 0)"},{"stepIndex":2,"stepId":"a","code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 1)"}]}' \
  '{"workflow":[{"id":"a","type":"fade_in"},{"id":"a","type":"fade_in"},{"id":"a","type":"fade_in"}]}'
# Blank id and type.
expect 0 '{"ok":false,"steps":[{"id":"  ","type":"","parameters":{}}],"issues":[{"stepIndex":0,"stepId":null,"code":"missing_id","message":"Step 0 is missing a non-empty id"},{"stepIndex":0,"stepId":"  ","code":"missing_type","message":"Step \"  \" is missing a non-empty type"}]}' \
  '{"workflow":[{"id":"  ","type":""}]}'
# The trimmed type in messages, the untrimmed one in the steps.
expect 0 '{"ok":false,"steps":[{"id":"s","type":" split_clip ","parameters":{"time":1},"label":"Cut"}],"issues":[{"stepIndex":0,"stepId":"s","code":"missing_param","message":"Step \"s\" (split_clip) is missing required parameter \"elementId\""}]}' \
  '{"workflow":[{"id":"s","type":" split_clip ","parameters":{"time":1},"label":"Cut"}]}'
# dependsOn cleaned: unknown ids dropped, an emptied list gone, a key given twice counts once (the last).
expect 0 '{"ok":true,"steps":[{"id":"a","type":"fade_in","parameters":{},"dependsOn":["a","b"]},{"id":"b","type":"fade_out","parameters":{}}],"issues":[]}' \
  '{"workflow":[{"id":"a","type":"fade_in","dependsOn":["a","nope","b"]},{"id":"b","type":"x","type":"fade_out","dependsOn":["nope"]}]}'
# Unreadable steps reject the call with the frame's text.
expect 1 'invalid args `workflow` for command `agent_validate_workflow`: missing field `type`' \
  '{"workflow":[{"id":"a","type":"fade_in"},{"id":"b"}]}'
expect 1 'invalid args `workflow` for command `agent_validate_workflow`: invalid type: null, expected a map' \
  '{"workflow":[{"id":"a","type":"fade_in","parameters":null}]}'
expect 1 'invalid args `workflow` for command `agent_validate_workflow`: invalid length 3, expected struct WorkflowStep with 5 elements' \
  '{"workflow":[["a","fade_in"]]}'
expect 0 '{"ok":true,"steps":[{"id":"a","type":"fade_in","parameters":{}}],"issues":[]}' \
  '{"workflow":[["a","fade_in",{},null,null]]}'
expect 1 'invalid args `workflow` for command `agent_validate_workflow`: invalid type: map, expected a sequence' \
  '{"workflow":{}}'
expect 1 'invalid args `workflow` for command `agent_validate_workflow`: command agent_validate_workflow missing required key workflow' \
  '{}'

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "agent_validate_workflow invoke: all cases passed"
