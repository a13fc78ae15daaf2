#!/usr/bin/env bash
# `zelvane-dev invoke agent_dispatch_action FILE` as a script would run it: the
# last line of standard output and the exit code.
set -u
dev="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command=agent_dispatch_action
# shellcheck source=invoke_expect.sh
source "$(dirname "$0")/invoke_expect.sh"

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
