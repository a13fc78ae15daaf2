// Fade transition steps: a "fade in … transition" request names a transition
// between two elements, not a fade of one clip.

#include "json_access.h"
#include "patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {
namespace {

// Turns fade-in requests that speak of a transition into apply_transition steps. The parser calls
// build_fade_transition_step for a fresh step, while the driver passes its finished list through
// plan_fade_transition. Both routes share the element pair and the parameter builder, so their
// defaults agree.
constexpr double kDefaultDuration = 0.5;

struct ElementPair {
  std::string from;
  std::string to;
};

// The first two clip references; a lone one (or the context's default
// target) runs into itself with "-next".
ElementPair element_pair(std::string_view text, const JsonValue* context) {
  auto ids = extract_clip_ids(text, context);
  // Indexing the first id needs no size check, since extract_clip_ids never returns an empty list.
  // A lone "clip-3" gives "clip-3" and "clip-3-next".
  ElementPair pair{ids[0], ids.size() >= 2 ? ids[1] : ids[0] + "-next"};
  return pair;
}

JsonValue transition_parameters(const JsonValue* old, const ElementPair& pair) {
  const std::string* from = string_member(old, "fromElementId");
  const std::string* to = string_member(old, "toElementId");
  const JsonValue* kind = member(old, "type");
  if (kind == nullptr) kind = member(old, "transitionType");
  const JsonValue* duration = member(old, "duration");
  // Only these four keys survive, so an old "elementId" is dropped. An old duration of 1.0 stays
  // 1.0 and does not become 0.5.
  return {
      {"fromElementId", from != nullptr ? *from : pair.from},
      {"toElementId", to != nullptr ? *to : pair.to},
      {"type", kind != nullptr && kind->is_string() ? kind->get<std::string>() : std::string("fade")},
      {"duration", duration != nullptr && duration->is_number() ? duration->get<double>() : kDefaultDuration},
  };
}

}  // namespace

bool is_fade_transition_request(std::string_view text) {
  const std::string lower = agent_triage::lower_case(text);
  return agent_triage::contains(lower, "transition") && rx(Rx::fade_in).matches(lower);
}

WorkflowStep build_fade_transition_step(std::string_view text, const JsonValue* context) {
  const auto pair = element_pair(text, context);
  return new_workflow_step("apply_transition", transition_parameters(nullptr, pair), "Apply fade transition", "step-1");
}

StepList plan_fade_transition(std::string_view message, const JsonValue* context, StepList list) {
  if (list.empty() || !is_fade_transition_request(message)) return list;
  bool has_fade_in = false;
  for (const auto& step : list) {
    // One existing transition leaves the whole list as it is, fade_in steps included.
    if (step.type == "apply_transition") return list;
    has_fade_in = has_fade_in || step.type == "fade_in";
  }
  if (!has_fade_in) return list;
  const auto pair = element_pair(message, context);
  for (auto& step : list) {
    if (step.type != "fade_in") continue;
    step.type = "apply_transition";
    // The new object is built in full from the old parameters before it replaces them. The id and
    // dependencies stay, so links from other steps still hold.
    step.parameters = transition_parameters(&step.parameters.get(), pair);
    if (!step.label) step.label = "Apply fade transition";
  }
  return list;
}

}  // namespace zelvane::agent_repair
