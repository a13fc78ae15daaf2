#!/usr/bin/env bash
# Runs the assistant's two stateless commands through `zelvane-dev invoke` as a
# script would and checks the last line of standard output and the exit code.
set -u
dev="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=invoke_expect.sh
source "$(dirname "$0")/invoke_expect.sh"
expect() { expect_named "$@"; }  # expect EXIT LAST_LINE NAME PAYLOAD

expect 0 '{"mode":"execute","contextMode":"execute","intent":"edit"}' agent_classify_mode \
  '{"text":"trim the first clip","fromHintChip":false}'
expect 0 '{"mode":"local_help","contextMode":"chat","intent":"chat"}' agent_classify_mode \
  '{"text":"What can you do?","fromHintChip":false}'
expect 1 'invalid args `fromHintChip` for command `agent_classify_mode`: command agent_classify_mode missing required key fromHintChip' \
  agent_classify_mode '{"text":"hi"}'

expect 0 '[{"id":"step-1","label":"Fade in","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_in"},{"dependsOn":["step-1"],"id":"step-2","label":"Export video","parameters":{"codec":"h264","platform":"youtube","quality":"high","resolution":"720p"},"type":"export_video"}]' \
  agent_repair_workflow '{"payload":{"message":"fade in then export in 720p for youtube","workflow":[]}}'
expect 0 '[]' agent_repair_workflow '{"payload":["what is the best codec?",null,[{"type":"trim_clip"}]]}'
expect 1 'invalid args `payload` for command `agent_repair_workflow`: missing field `message`' \
  agent_repair_workflow '{"payload":{"workflow":[]}}'
expect 1 'invalid args `payload` for command `agent_repair_workflow`: invalid length 2, expected struct AgentRepairPayload with 3 elements' \
  agent_repair_workflow '{"payload":["hi",[]]}'

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "invoke agent commands: all cases passed"
