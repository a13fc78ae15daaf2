/*
 * Answers the commands that repair a workflow and that classify the mode of a chat text. Both only
 * unpack arguments and pass on the JSON text built by agent_repair and agent_triage, so a
 * rejection here comes from an argument that could not be read.
 */
#include "zelvane/desktop/agent/agent_commands.h"

#include "zelvane/agent_repair/agent_repair.h"
#include "zelvane/agent_triage/triage.h"
#include "zelvane/desktop/router/record_args.h"

namespace zelvane::desktop {

CommandAnswer agent_repair_workflow(CommandContext& context) {
  auto payload = context.record_arg<agent_repair::AgentRepairPayload, agent_repair::AgentRepairPayloadCodec>("payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  // Null when the payload has no context. Otherwise it points into payload, which must therefore
  // outlive the repair call below.
  const JsonValue* request_context = payload->context ? &payload->context->get() : nullptr;
  return CommandAnswer::json(
      agent_repair::repair_workflow_text(payload->message, request_context, payload->workflow.get()));
}

CommandAnswer agent_classify_mode(CommandContext& context) {
  auto text = codec_arg<std::string>(context, "text");
  if (!text) return CommandAnswer::rejected(std::move(text).error());
  auto from_hint_chip = codec_arg<bool>(context, "fromHintChip");
  if (!from_hint_chip) return CommandAnswer::rejected(std::move(from_hint_chip).error());
  return CommandAnswer::json(agent_triage::chat_mode_result_json(agent_triage::classify_mode(*text, *from_hint_chip)));
}

}  // namespace zelvane::desktop
