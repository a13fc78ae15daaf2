#include "zelvane/desktop/agent/agent_commands.h"

#include "zelvane/agent_repair/agent_repair.h"
#include "zelvane/agent_triage/triage.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {
namespace {

template <class T>
std::expected<T, CommandAnswer> read_argument(CommandContext& context, std::string_view key) {
  auto raw = context.arg(key);
  if (!raw) return std::unexpected(CommandAnswer::rejected(std::move(raw).error()));
  auto value = project_model::read_value<T>(**raw);
  if (!value) return std::unexpected(CommandAnswer::rejected(context.invalid_args(key, value.error())));
  return std::move(*value);
}

}  // namespace

CommandAnswer agent_repair_workflow(CommandContext& context) {
  constexpr std::string_view kPayload = "payload";
  auto raw = context.arg(kPayload);
  if (!raw) return CommandAnswer::rejected(std::move(raw).error());
  auto payload = agent_repair::read_agent_repair_payload(**raw);
  if (!payload) return CommandAnswer::rejected(context.invalid_args(kPayload, payload.error()));
  const JsonValue* request_context = payload->context ? &payload->context->get() : nullptr;
  return CommandAnswer::json(
      agent_repair::repair_workflow_text(payload->message, request_context, payload->workflow.get()));
}

CommandAnswer agent_classify_mode(CommandContext& context) {
  auto text = read_argument<std::string>(context, "text");
  if (!text) return std::move(text).error();
  auto from_hint_chip = read_argument<bool>(context, "fromHintChip");
  if (!from_hint_chip) return std::move(from_hint_chip).error();
  return CommandAnswer::json(agent_triage::chat_mode_result_json(agent_triage::classify_mode(*text, *from_hint_chip)));
}

}  // namespace zelvane::desktop
