#pragma once
// Agent intent repair: the user's chat message checked against the workflow
// that the interface's language model proposed, without any model.
//
// Vocabulary
//   WorkflowStep   one step (id, type, parameters, label?, dependsOn?), the
//                  record of zelvane/agent_dispatch/workflow_step.h
//   StepList       a workflow: steps in order, owned by value
//   request        the pair (message as typed, context): the context is the
//                  JSON value that came with the message, nullptr when absent;
//                  its members are read only when it is an object, and a member
//                  of the wrong JSON type counts as absent
//   lower          a text mapped to lower case (full Unicode mapping); keyword
//                  tests are plain substring tests on it
//
// Road of a repair: coerce_workflow_steps (loose JSON -> steps; unknown types
// dropped), synthesize_or_repair_workflow (the stages of the driver: chat and
// advisory requests answer nothing, an empty list is synthesised from the
// words, the request's own plan replaces a list that lacks its actions, a few
// fixed templates, fade repair), normalize_workflow (steps -> JSON array).
// planners.h holds the planners the driver uses; request_text.h the helpers.
//
// Everything is a pure function: no state between calls, no files, no
// network, never a failure (malformed input degrades to fewer steps). Fixed
// patterns are compiled once per process and shared read-only. Any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zelvane/agent_dispatch/workflow_step.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {
class JsonView;
struct ReadContext;
}  // namespace zelvane::project_model

namespace zelvane::agent_repair {

using agent_dispatch::WorkflowStep;
using project_model::JsonBox;
using project_model::JsonValue;
using StepList = std::vector<WorkflowStep>;

// The argument record of "agent_repair_workflow": an object {message (text,
// required), context (any value, optional; null is absent), workflow (array,
// required)}, other members ignored; or an array of exactly these three.
struct AgentRepairPayload {
  std::string message;
  std::optional<JsonBox> context;
  JsonBox workflow;  // an array
};

// The reading engine's messages: "missing field `message`", "invalid length 2,
// expected struct AgentRepairPayload with 3 elements", "invalid type: …".
[[nodiscard]] std::expected<AgentRepairPayload, std::string> read_agent_repair_payload(const JsonValue& value);
// The same rules as a codec of the reading engine, for a view of a parsed
// value or of an index of text (a routed command's argument).
struct AgentRepairPayloadCodec {
  static bool read(AgentRepairPayload& out, const project_model::JsonView& src, project_model::ReadContext& ctx);
};

// coerce, repair, normalize: the answer is always a JSON array of step objects.
[[nodiscard]] JsonValue repair_workflow(std::string_view message, const JsonValue* context, const JsonValue& workflow);

// The same answer as compact JSON text, written straight from the steps (what
// the routed command answers).
[[nodiscard]] std::string repair_workflow_text(std::string_view message, const JsonValue* context,
                                               const JsonValue& workflow);

// Loose step objects to steps, in order, dropping those without a known type.
[[nodiscard]] StepList coerce_workflow_steps(const JsonValue& workflow);
[[nodiscard]] StepList synthesize_or_repair_workflow(std::string_view message, const JsonValue* context, StepList list);
// One object per step, keys in byte order; absent label and dependsOn left out.
[[nodiscard]] JsonValue normalize_workflow(StepList list);

// The words of the text (split on White_Space), each with its first
// character upper-cased, joined by single blanks.
[[nodiscard]] std::string title_case_words(std::string_view text);

// The fixed vocabulary of action types (548 names; membership is exact).
[[nodiscard]] const std::unordered_set<std::string_view>& known_action_types();
[[nodiscard]] bool is_known_action_type(std::string_view type);

}  // namespace zelvane::agent_repair
