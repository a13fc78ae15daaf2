#!/usr/bin/env bash
# `zelvane-dev invoke agent_dispatch_action FILE` as a script would run it: the
# last line of standard output and the exit code.
set -u
dev="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect EXIT LAST_LINE PAYLOAD
  local want_rc="$1" want_line="$2" payload="$3"
  printf '%s' "$payload" > "$work/payload.json"
  local out rc option
  # The command takes no state: it answers the same before the state is registered.
  for option in "" --no-state; do
    out="$("$dev" invoke $option agent_dispatch_action "$work/payload.json")"
    rc=$?
    local last="${out##*$'\n'}"
    if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
      echo "FAIL invoke $option agent_dispatch_action $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
      failures=$((failures + 1))
    fi
  done
}

expect 0 '{"ok":true,"code":"ok","planned":{"kind":"historyRedo"}}' \
  '{"args":{"actionType":"redo","context":{"playheadTimeTicks":0}}}'
expect 0 '{"ok":false,"code":"missing_selection","message":"No element selected"}' \
  '{"args":{"actionType":"razor_tool","parameters":{"time":1},"context":{"playheadTimeTicks":0}}}'
expect 1 'invalid args `args` for command `agent_dispatch_action`: missing field `playheadTimeTicks`' \
  '{"args":{"actionType":"redo","context":{}}}'
expect 1 'invalid args `args` for command `agent_dispatch_action`: command agent_dispatch_action missing required key args' \
  '{}'

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "agent_dispatch_action invoke: all cases passed"
