/*
 * Answers two agent commands, one that runs a single action and one that checks a list of workflow
 * steps. Both read their arguments first and reject the command with the reader's message when
 * that fails. Past that point, whatever the dispatcher or the validator reports goes back as a
 * JSON answer and not as a rejection.
 */
#include "zelvane/desktop/agent/agent_commands.h"

#include <utility>

#include "zelvane/agent_dispatch/agent_dispatch.h"
#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/agent_dispatch/workflow_validation.h"
#include "zelvane/desktop/agent/agent_args.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

CommandAnswer agent_dispatch_action(CommandContext& context) {
  auto args = agent_dispatch_args(context);
  if (!args) return CommandAnswer::rejected(std::move(args).error());

  // Only an object gives parameters; any other value gives none.
  agent_dispatch::ParamMap params;
  // The reference points into args, and the loop moves the values out of it while copying the
  // keys. Parameters of {"a":1,"b":2} thus become two entries of params, and args->parameters must
  // not be read again after this block.
  if (JsonValue& parameters = args->parameters.get(); parameters.is_object()) {
    auto& members = parameters.get_ref<JsonValue::object_t&>();
    params.reserve(members.size());
    for (auto& [key, value] : members) params.emplace(key, std::move(value));
  }
  // The interface sends only the playhead and the selections: no timeline end,
  // no inventory, 30 fps.
  agent_dispatch::DispatchContext dispatch;
  dispatch.playhead_ticks = args->context.playhead_time_ticks;
  dispatch.selected_element_id = std::move(args->context.selected_element_id);
  dispatch.selected_track_id = std::move(args->context.selected_track_id);
  dispatch.fps = 30.0;

  const auto result = agent_dispatch::dispatch_agent_action(args->action_type, std::move(params), dispatch);
  std::string out;
  agent_dispatch::write_dispatch_result(result, out);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer agent_validate_workflow(CommandContext& context) {
  auto steps = codec_arg<std::vector<agent_dispatch::WorkflowStep>>(context, "workflow");
  if (!steps) return CommandAnswer::rejected(std::move(steps).error());
  std::string out;
  agent_dispatch::append_workflow_validation_json(out, agent_dispatch::validate_workflow(std::move(*steps)));
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop
