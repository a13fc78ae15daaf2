#pragma once
// Bodies of the assistant's two stateless routed commands. Both are
// synchronous and take no AppState, so they answer before it is registered.
//
//   agent_repair_workflow {payload: AgentRepairPayload}  -> [step objects]
//       (keys of every object in byte order: "dependsOn", "id", "label",
//       "parameters", "type"); the payload's reading errors come wrapped by
//       the frame: "invalid args `payload` for command `agent_repair_workflow`: …"
//   agent_classify_mode {text: string, fromHintChip: boolean}  (read in that order)
//       -> {"mode", "contextMode", "intent"} in that order

#include "zelvane/desktop/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer agent_repair_workflow(CommandContext& context);
CommandAnswer agent_classify_mode(CommandContext& context);

}  // namespace zelvane::desktop
