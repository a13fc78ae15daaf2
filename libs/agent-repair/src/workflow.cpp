// The step records at the edges of a repair: the argument record, the
// coercion of loose step objects and the normal JSON form.

#include "zelvane/agent_repair/agent_repair.h"

#include "json_access.h"
#include "patterns.h"
#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_triage/chat_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::agent_repair {

using agent_triage::cut_scalars;
using agent_triage::trim;

namespace {

using namespace project_model;

// Limits the label only; the command itself stays whole in the parameters.
constexpr std::size_t kFfmpegLabelCharacters = 80;

// The workflow member is any array, kept whole.
struct WorkflowArrayCodec {
  // Checks the outer kind and nothing inside it. Odd elements get through here and are dropped
  // later, one by one, by coerce_workflow_steps, so one bad step does not refuse the whole
  // payload.
  template <class Src>
  static bool read(JsonBox& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Array) return ctx.fail(invalid_type_message(src.found(), "a sequence"));
    out = JsonBox(ctx.take_over ? src.take_json() : src.to_json());
    return true;
  }
  static JsonValue write(const JsonBox& v) { return v.get(); }
};

// The element count of 3 in PayloadCodec repeats the size of this table, so the two must change
// together.
constexpr Field<AgentRepairPayload> kPayloadFields[] = {
    field<&AgentRepairPayload::message>("message", Presence::Required),
    field<&AgentRepairPayload::context>("context", Presence::Optional),
    field<&AgentRepairPayload::workflow, WorkflowArrayCodec>("workflow", Presence::Required),
};
constexpr RecordDesc<AgentRepairPayload> kPayload{"AgentRepairPayload", kPayloadFields};

// The array form needs all three elements, the context included.
struct PayloadCodec {
  template <class Src>
  static bool read(AgentRepairPayload& out, const Src& src, ReadContext& ctx) {
    // Only short arrays are refused here, so a message and a workflow without a context between
    // them fail. Objects and longer arrays go on to read_record.
    if (src.kind() == ValueKind::Array && src.size() < 3) {
      return ctx.fail(invalid_length_message(src.size(), struct_with_elements(kPayload.name, 3)));
    }
    return read_record(kPayload, out, src, ctx);
  }
};

// coerce_step passes the result of parameter_member straight in, so the object may be null and
// member() has to accept that.
bool has_command(const JsonValue* object) { return member(object, "command") != nullptr; }

// "parameters" when present (an object, else nothing), else "arguments".
const JsonValue* parameter_member(const JsonValue& element, bool& present) {
  const JsonValue* parameters = member(&element, "parameters");
  present = parameters != nullptr;
  if (parameters == nullptr) parameters = member(&element, "arguments");
  return parameters != nullptr && parameters->is_object() ? parameters : nullptr;
}

// Returns nothing for an element that is no object or has no known action type. The count of steps
// accepted so far is used to number a step without a usable id.
std::optional<WorkflowStep> coerce_step(const JsonValue& element, std::size_t accepted) {
  if (!element.is_object()) return std::nullopt;
  bool from_parameters = false;
  const JsonValue* parameters = parameter_member(element, from_parameters);

  std::string type;
  const std::string* type_text = string_member(&element, "type");
  const std::string* id_text = string_member(&element, "id");
  // A "type" that is not blank is final: if it is unknown, the element is dropped below, even when
  // its id or a command could have named an action. Without one, an id that is itself an action
  // type serves, as in {"id":"trim_clip"}, and after that a command, which makes it an ffmpeg
  // step.
  if (type_text != nullptr && !trim(*type_text).empty()) {
    type = std::string(trim(*type_text));
  } else if (id_text != nullptr && is_known_action_type(trim(*id_text))) {
    type = std::string(trim(*id_text));
  } else if (has_command(&element) || has_command(parameters)) {
    if (!is_known_action_type("ffmpeg")) return std::nullopt;
    type = "ffmpeg";
  }
  if (!is_known_action_type(type)) return std::nullopt;

  WorkflowStep step;
  step.type = std::move(type);
  // An id that is an action type does not identify a step, so a numbered one replaces it. Dropped
  // elements use up no number: in [{},{"type":"trim_clip"}] the trim becomes step-1.
  if (id_text != nullptr && !id_text->empty() && !is_known_action_type(*id_text)) {
    step.id = *id_text;
  } else {
    step.id = "step-" + std::to_string(accepted + 1);
  }
  step.parameters = parameters != nullptr ? *parameters : JsonValue::object();
  if (const std::string* label = string_member(&element, "label")) step.label = *label;
  // The list is created as soon as "dependsOn" is an array, so an empty array stays distinct from
  // a missing member. Items that are not strings are skipped.
  if (const JsonValue* depends = member(&element, "dependsOn"); depends != nullptr && depends->is_array()) {
    auto& ids = step.depends_on.emplace();
    for (const auto& item : *depends) {
      if (item.is_string()) ids.push_back(item.get<std::string>());
    }
  }

  // An ffmpeg label is always rebuilt from the command, even over a given one. Other types keep a
  // label that is present, an empty one included, because only its absence is tested.
  if (step.type == "ffmpeg") {
    const std::string* command = string_member(&step.parameters.get(), "command");
    step.label = command != nullptr && !command->empty() ? std::string(cut_scalars(*command, kFfmpegLabelCharacters))
                                                         : std::string("Run FFmpeg");
  } else if (!step.label) {
    // For example, fade_in becomes "fade in" and then "Fade In".
    std::string words = step.type;
    for (char& c : words) {
      if (c == '_') c = ' ';
    }
    step.label = title_case_words(words);
  }
  return step;
}

}  // namespace

// On failure the partly filled payload is discarded and the caller gets the message that the
// reader left in the context.
std::expected<AgentRepairPayload, std::string> read_agent_repair_payload(const JsonValue& value) {
  ReadContext ctx;
  AgentRepairPayload out;
  if (!PayloadCodec::read(out, JsonView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

bool AgentRepairPayloadCodec::read(AgentRepairPayload& out, const JsonView& src, ReadContext& ctx) {
  return PayloadCodec::read(out, src, ctx);
}

// Only the runs matched by the pattern survive, joined by single blanks, so whatever lies between
// two words is reduced to one blank.
std::string title_case_words(std::string_view text) {
  std::string out;
  for (const auto& word : rx(Rx::word_run).search_all(text)) {
    if (!out.empty()) out.push_back(' ');
    out += agent_triage::upper_case_first(*word.group(0));
  }
  return out;
}

// steps.size() is read before the push, so it counts the accepted steps and not the position in
// the array. A value that is no array counts as an empty workflow.
StepList coerce_workflow_steps(const JsonValue& workflow) {
  StepList steps;
  if (!workflow.is_array()) return steps;
  for (const auto& element : workflow) {
    if (auto step = coerce_step(element, steps.size())) steps.push_back(std::move(*step));
  }
  return steps;
}

JsonValue normalize_workflow(StepList list) {
  JsonValue out = JsonValue::array();
  // A reference into the array inside "out", so the pushes below fill the returned value directly.
  auto& items = out.get_ref<JsonValue::array_t&>();
  items.reserve(list.size());
  for (const auto& step : list) items.push_back(agent_dispatch::workflow_step_to_json(step));
  return out;
}

// Takes the same path as repair_workflow but appends each step as text without building a JSON
// tree. Both must give the same bytes, which the driver test compares, so a change to the step
// form has to reach both writers.
std::string repair_workflow_text(std::string_view message, const JsonValue* context, const JsonValue& workflow) {
  const StepList steps = synthesize_or_repair_workflow(message, context, coerce_workflow_steps(workflow));
  std::string out = "[";
  for (const auto& step : steps) {
    // The text starts as "[", so a length above one means that a step has been written and a comma
    // is due.
    if (out.size() > 1) out.push_back(',');
    agent_dispatch::append_workflow_step_json(out, step);
  }
  out.push_back(']');
  return out;
}

// Coercion runs first, so the repair stage receives only steps that have a known type, an id and a
// label.
JsonValue repair_workflow(std::string_view message, const JsonValue* context, const JsonValue& workflow) {
  return normalize_workflow(synthesize_or_repair_workflow(message, context, coerce_workflow_steps(workflow)));
}

}  // namespace zelvane::agent_repair
