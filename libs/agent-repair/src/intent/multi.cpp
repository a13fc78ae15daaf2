// Multi-step splitting and the repair driver.

#include <array>
#include <unordered_set>

#include "../json_access.h"
#include "../patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {

// Decides whether the proposed steps stand, are replaced by a plan made from the message, or give
// way to a template. The driver first turns away chat and advisory messages, then adds a missing
// stock insert, and only then compares the list with the plan from split_multi_step_request. That
// function cuts the text into clauses, sends each to parse_intent and chains the results.
// Templates are tried when the plan is empty or does not replace the list, and fade transitions
// are settled last on either path.
StepList explainer_template(std::string_view text);

using agent_triage::contains;
using agent_triage::contains_any;
using agent_triage::lower_case;
using agent_triage::trim;

namespace {

// Matched as substrings of lower-cased text, so entries must be lower case. One word can score
// twice: "crossfade" also counts as "fade".
constexpr std::array<std::string_view, 25> kSplitKeywords{
    "trim",           "split",   "fade",     "export",    "fetch",      "insert",       "caption", "delete",
    "duplicate",      "reverse", "filter",   "stabilize", "brightness", "script",       "tts",     "narration",
    "generate video", "import",  "timeline", "thumbnail", "crossfade",  "detect scene", "analyze", "tag",
    "reframe",
};

std::vector<std::string_view> cut_at_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const auto piece =
        trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Blank pieces are dropped, so "trim a, , export b," yields two clauses.
    if (!piece.empty()) pieces.push_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// The tests read the lower-cased copy but the cuts are made in the original, so clauses keep the
// user's spelling. The first separator kind found decides alone. The returned views point into
// text, and an empty result means no split.
std::vector<std::string_view> clauses_of(std::string_view text, const std::string& lower) {
  if (rx(Rx::then_test).matches(lower)) return rx(Rx::then_separator).split(text);
  if (contains(lower, " and ")) {
    std::size_t keywords = 0;
    for (const auto keyword : kSplitKeywords) keywords += contains(lower, keyword) ? 1 : 0;
    // "fade clip-1 and clip-2" scores one keyword and stays whole; "trim clip-1 and export" scores
    // two and is cut. Below two, commas are not tried either.
    if (keywords >= 2) return rx(Rx::and_separator).split(text);
    return {};
  }
  if (rx(Rx::comma_test).matches(lower)) return cut_at_commas(text);
  return {};
}

// The views point into the list's own strings, so the list must outlive them unchanged.
std::vector<std::string_view> step_types(const StepList& list) {
  std::vector<std::string_view> types;
  types.reserve(list.size());
  for (const auto& step : list) types.push_back(step.type);
  return types;
}

bool has_type(const StepList& list, std::string_view type) {
  for (const auto& step : list) {
    if (step.type == type) return true;
  }
  return false;
}

bool lacks_script_workflow_type(std::string_view message, const JsonValue* context, const StepList& list) {
  std::unordered_set<std::string_view> present;
  for (const auto& step : list) present.insert(step.type);
  for (const auto& type : script_workflow_step_types(message, context)) {
    if (!present.contains(type)) return true;
  }
  return false;
}

bool is_chat_context(const JsonValue* context) {
  const JsonValue* mode = member(context, "mode");
  // "intent" counts only when "mode" is absent, so a mode of "edit" beats an intent of "chat".
  if (mode == nullptr) mode = member(context, "intent");
  return mode != nullptr && mode->is_string() && mode->get_ref<const std::string&>() == "chat";
}

// A stock fetch without a step that puts it on the timeline gets one.
void append_stock_insert(const std::string& lower, StepList& list) {
  if (!contains_any(
          lower, {"add to timeline", "add first", "insert", "to timeline", "montage", "make a stock", "using stock"})) {
    return;
  }
  const WorkflowStep* fetch = nullptr;
  // The scan goes on after the first fetch, because an insert_media step anywhere cancels the
  // addition.
  for (const auto& step : list) {
    if (step.type == "insert_media") return;
    if (fetch == nullptr && step.type == "fetch_media") fetch = &step;
  }
  if (fetch == nullptr) return;
  const std::string* query = string_member(&fetch->parameters.get(), "query");
  // Copied out because fetch points into the list, and the push_back below may move its elements.
  std::string depends = fetch->id.empty() ? std::string("step-1") : fetch->id;
  WorkflowStep insert = new_workflow_step(
      "insert_media",
      {{"mediaId", stock_media_id(query != nullptr ? std::string_view(*query) : std::string_view("stock"))},
       {"position", contains(lower, "after previous") ? "after previous" : "0:00"},
       {"trackIndex", "0"}},
      "Insert fetched stock clip on timeline", "step-" + std::to_string(list.size() + 1));
  insert.depends_on = std::vector<std::string>{std::move(depends)};
  list.push_back(std::move(insert));
}

// A one-step plan wins only if the list lacks its type, so a trim plan leaves a list of trim and
// export alone. A longer plan wins if it has more steps than the list or brings a type the list
// lacks.
bool plan_replaces_list(const StepList& plan, const StepList& list) {
  const auto types = step_types(list);
  if (plan.size() == 1) return !has_equivalent_step_type(plan[0].type, types);
  if (plan.size() > list.size()) return true;
  for (const auto& step : plan) {
    if (!has_equivalent_step_type(step.type, types)) return true;
  }
  return false;
}

// No value means the list stays as it is, while an empty StepList replaces it with nothing. The
// checks run in priority order.
std::optional<StepList> template_for(std::string_view message, const JsonValue* context, const std::string& lower,
                                     const StepList& list) {
  if (contains_any(lower, {"title options", "give me 5 title"})) return StepList{};
  if (contains(lower, "animated explainer") && !has_type(list, "generate_video")) return explainer_template(message);
  if (contains_any(lower, {"bullet-point", "bullet point"}) && has_type(list, "generate_script")) {
    const std::string topic = extract_topic(message, "tutorial");
    StepList steps;
    steps.push_back(new_workflow_step(
        "copy_text", {{"text", "# " + topic + "\n\n- Point 1\n- Point 2\n- Point 3"}, {"format", "markdown"}},
        "Bullet script", "step-1"));
    return steps;
  }
  if (contains(lower, "background music") && contains(lower, "stock") && has_type(list, "fetch_media") &&
      !has_type(list, "add_background_music")) {
    StepList steps;
    steps.push_back(new_workflow_step("add_background_music", {{"mediaId", "pixabay-audio-1"}, {"volume", 0.7}},
                                      "Add background music", "step-1"));
    return steps;
  }
  // Tested before the full-video case because "create a video from my script" satisfies both, and
  // the user's script must not be replaced by a generated one.
  if (is_script_video_request(message, context) && lacks_script_workflow_type(message, context, list)) {
    return plan_script_to_video(message, context);
  }
  if (is_full_video_request(message) && lacks_script_workflow_type(message, context, list)) {
    return plan_topic_to_video(message, context);
  }
  return std::nullopt;
}

}  // namespace

StepList split_multi_step_request(std::string_view text, const JsonValue* context) {
  const std::string lower = lower_case(text);
  const auto clauses = clauses_of(text, lower);
  StepList steps;
  if (clauses.size() >= 2) {
    for (const auto clause : clauses) {
      StepList parsed = parse_intent(clause, context);
      // A partial plan would silently lose part of the request, so one failure discards all
      // clauses and the whole text is parsed below.
      if (parsed.empty()) {
        steps.clear();
        break;
      }
      for (auto& step : parsed) {
        // If the first clause gave two steps, the next starts at "step-3" and depends on "step-2".
        // This also overwrites ids and dependencies that the clause's planner had set.
        step.id = "step-" + std::to_string(steps.size() + 1);
        if (!steps.empty()) step.depends_on = std::vector<std::string>{steps.back().id};
        steps.push_back(std::move(step));
      }
    }
  }
  // A split this short cannot cover the four-step script workflow, so the whole request is planned
  // as one instead.
  if (steps.size() <= 2 && is_script_video_request(text, context)) return plan_script_to_video(text, context);
  if (steps.empty()) return parse_intent(text, context);
  return steps;
}

StepList synthesize_or_repair_workflow(std::string_view message, const JsonValue* context, StepList list) {
  if (is_chat_context(context)) return {};
  if (is_advisory_question(message)) return {};
  const std::string lower = lower_case(message);
  if (list.empty()) {
    // With nothing proposed, a plan is made only if the message holds an editing word; a non-empty
    // list skips this test.
    if (!contains_any(lower, {"trim",     "split",  "cut",        "autocut",      "caption",        "transcribe",
                              "export",   "fade",   "transition", "filter",       "speed",          "duplicate",
                              "delete",   "remove", "silence",    "beat",         "sync",           "highlight",
                              "generate", "insert", "fetch",      "make a video", "create a video", "stock video"})) {
      return {};
    }
  } else {
    append_stock_insert(lower, list);
  }

  StepList plan = split_multi_step_request(message, context);
  // Stays true for an empty list, so any plan that was made is then accepted without comparison.
  bool only_ffmpeg = true;
  for (const auto& step : list) only_ffmpeg = only_ffmpeg && step.type == "ffmpeg";
  if (!plan.empty() && (only_ffmpeg || plan_replaces_list(plan, list))) {
    return plan_fade_transition(message, context, std::move(plan));
  }

  if (auto templated = template_for(message, context, lower, list)) list = std::move(*templated);
  return plan_fade_transition(message, context, std::move(list));
}

}  // namespace zelvane::agent_repair
