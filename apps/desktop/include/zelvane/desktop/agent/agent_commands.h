#pragma once
// Bodies of the assistant's routed commands, all synchronous and without state,
// so they answer before the AppState is registered.
//
//   agent_dispatch_action {actionType, parameters?, context} -> {ok, code, message?, planned?}
//       once its argument is read the command always answers (refusals are
//       answers with ok false); only an unreadable argument rejects the call,
//       with the frame's argument error.
//   agent_repair_workflow {payload: AgentRepairPayload}  -> [step objects]
//       (keys of every object in byte order: "dependsOn", "id", "label",
//       "parameters", "type"); the payload's reading errors come wrapped by
//       the frame: "invalid args `payload` for command `agent_repair_workflow`: …"
//   agent_classify_mode {text: string, fromHintChip: boolean}  (read in that order)
//       -> {"mode", "contextMode", "intent"} in that order
//   agent_validate_workflow {workflow: [WorkflowStep]} -> {ok, steps, issues}
//       (workflow_validation.h); a step that cannot be read rejects the call
//       with the frame's text: "invalid args `workflow` for command
//       `agent_validate_workflow`: missing field `type`"

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer agent_dispatch_action(CommandContext& context);
CommandAnswer agent_repair_workflow(CommandContext& context);
CommandAnswer agent_classify_mode(CommandContext& context);
CommandAnswer agent_validate_workflow(CommandContext& context);

}  // namespace zelvane::desktop
