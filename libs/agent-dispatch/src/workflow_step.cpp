/*
 * Reads and writes WorkflowStep from one table of fields, so parsing, the JSON value and the JSON
 * text share the same member list. Both kinds of source run through read_step, which lets
 * read_record fill the step and then applies a stricter length rule to the array form. The
 * functions at the end of each namespace are thin entries into this path.
 */
#include "zelvane/agent_dispatch/workflow_step.h"

#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {
namespace {

using namespace project_model;

// Parameters are an object kept whole; the null of a default box is written {}.
struct ParametersCodec {
  template <class Src>
  static bool read(JsonBox& out, const Src& src, ReadContext& ctx) {
    // A null or an array that gets here is refused, although write turns a null box into {}.
    if (src.kind() != ValueKind::Object) return ctx.fail(invalid_type_message(src.found(), "a map"));
    out = JsonBox(ctx.take_over ? src.take_json() : src.to_json());
    return true;
  }
  // Has to agree with write_text below, or the value form and the text form of one step would
  // differ.
  static JsonValue write(const JsonBox& v) { return v->is_null() ? JsonValue::object() : v.get(); }
  static void write_text(const JsonBox& v, std::string& out) {
    if (v->is_null()) {
      out += "{}";
    } else {
      append_json_text(out, v.get());
    }
  }
};

// The order matters: read_step uses an array's length as an index into this table.
constexpr Field<WorkflowStep> kFields[] = {
    field<&WorkflowStep::id>("id", Presence::Required),
    field<&WorkflowStep::type>("type", Presence::Required),
    field<&WorkflowStep::parameters, ParametersCodec>("parameters", Presence::Defaulted),
    field<&WorkflowStep::label>("label", Presence::Optional),
    field<&WorkflowStep::depends_on>("dependsOn", Presence::Optional),
};
constexpr auto kOrder = key_order(kFields);

}  // namespace

// constinit makes the compiler refuse run-time initialisation, so other static initialisers can
// already use the description.
constinit const RecordDesc<WorkflowStep> kWorkflowStepDesc{"WorkflowStep", kFields, kOrder};

namespace {

// The engine lets an array form end before its optional members; a step's
// label and dependsOn must be there (null for none). The first element that
// cannot be defaulted at or after the end is the one reported.
template <class Src>
bool read_step(WorkflowStep& out, const Src& src, ReadContext& ctx) {
  if (!read_record(kWorkflowStepDesc, out, src, ctx)) return false;
  if (src.kind() != ValueKind::Array) return true;
  const std::size_t n = src.size();
  const std::size_t fields = kWorkflowStepDesc.fields.size();
  if (n >= fields) return true;
  // With [id, type], n is 2; parameters at 2 is defaulted, so label at 3 is reported. The loop
  // needs a last field that is not Defaulted, or it would run past the table.
  std::size_t missing = n;
  while (kWorkflowStepDesc.fields[missing].presence == Presence::Defaulted) ++missing;
  return ctx.fail(invalid_length_message(missing, struct_with_elements(kWorkflowStepDesc.name, fields)));
}

}  // namespace

std::expected<WorkflowStep, std::string> read_workflow_step(const JsonValue& value) {
  return read_value<WorkflowStep>(value);
}

JsonValue workflow_step_to_json(const WorkflowStep& step) { return write_value(step); }

void append_workflow_step_json(std::string& out, const WorkflowStep& step) {
  Codec<WorkflowStep>::write_text(step, out);
}

}  // namespace zelvane::agent_dispatch

namespace zelvane::project_model {

using agent_dispatch::WorkflowStep;

bool Codec<WorkflowStep>::read(WorkflowStep& out, const JsonView& src, ReadContext& ctx) {
  return agent_dispatch::read_step(out, src, ctx);
}
bool Codec<WorkflowStep>::read(WorkflowStep& out, const BufferedView& src, ReadContext& ctx) {
  return agent_dispatch::read_step(out, src, ctx);
}
JsonValue Codec<WorkflowStep>::write(const WorkflowStep& step) {
  return write_record(agent_dispatch::kWorkflowStepDesc, step);
}
void Codec<WorkflowStep>::write_text(const WorkflowStep& step, std::string& out, KeyOrder order) {
  write_record_text(agent_dispatch::kWorkflowStepDesc, step, out, order);
}

}  // namespace zelvane::project_model
