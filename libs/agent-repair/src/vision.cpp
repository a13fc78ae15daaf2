// Highlight, autocut and clip vision planning: ten phrase groups about the
// content of a clip, tested in order; the first that fires is planned.

#include "patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_repair {

using agent_triage::contains;
using agent_triage::contains_any;

namespace {

// Stands in both when the text has no count and when the captured count does not convert.
constexpr std::int64_t kDefaultHighlightCount = 5;
constexpr std::size_t kVisionQueryLabelBytes = 40;

StepList one(WorkflowStep step) {
  StepList steps;
  steps.push_back(std::move(step));
  return steps;
}

// The dependency is the literal "step-1", so the first step must carry that id and the second a
// different one.
StepList two(WorkflowStep first, WorkflowStep second) {
  StepList steps;
  steps.push_back(std::move(first));
  steps.push_back(with_depends_on(std::move(second), {"step-1"}));
  return steps;
}

}  // namespace

// Phrases are matched against a lower-cased copy, but the element id and the vision query are
// taken from the original text, so they see the user's capitals.
StepList plan_highlights_and_autocut(std::string_view text, const JsonValue* context) {
  const std::string lower = agent_triage::lower_case(text);
  // Resolved on demand, so a request that matches no group never looks for an element, nor does
  // the search for clips by content.
  auto element = [&] { return resolve_element_id(text, context); };

  // The order of the groups decides overlaps. "Clip the best thumbnail" contains "clip the best",
  // so it is planned here and never reaches the thumbnail group further down.
  if (contains_any(lower, {"clip highlights", "best moments", "short clips from", "ai clipper", "make reels from",
                           "extract hooks", "highlight reel", "best hooks", "clip the best", "extract highlight",
                           "highlight moments", "separate clips"})) {
    std::int64_t count = kDefaultHighlightCount;
    if (auto m = rx(Rx::highlight_count).search(lower)) {
      count = capture_integer(m->group(1).value_or("")).value_or(kDefaultHighlightCount);
    }
    // Resolved once and shared, so that the analysis and the clipper work on the same element.
    const std::string id = element();
    return two(
        new_workflow_step("analyze_clip", {{"elementId", id}, {"topic", "Find the most engaging highlight moments"}},
                          "Analyze for highlights", "step-1"),
        new_workflow_step("ai_clipper",
                          {{"elementId", id}, {"count", integer_parameter(count)}, {"mode", "highlights"}},
                          "Extract top " + std::to_string(count) + " highlight clips", "step-2"));
  }
  // Tested before autocut, so "autocut and remove silence" gives a single remove_silence step. The
  // "silence" mode below is left for wordings such as "autocut the silence".
  if (contains_any(lower, {"remove silence", "strip silence", "silence removal", "dead air", "remove dead air"})) {
    return one(new_workflow_step("remove_silence", {{"elementId", element()}, {"mode", "silence"}}, "Remove silence",
                                 "step-1"));
  }
  if (contains_any(lower, {"autocut", "auto cut", "smart cut", "smart autocut", "jump cut", "remove pauses",
                           "remove boring", "dead moments", "cut dead"})) {
    std::string mode;
    bool two_steps = false;
    // The first test that fits sets the mode. "Remove boring pauses" holds both "pause" and
    // "boring" and becomes speech_pauses, a single step. "Remove boring parts" becomes vision, and
    // "autocut this" falls through to combined; both of these are preceded by an analysis step.
    if (contains_any(lower, {"speech", "pause", "jump"})) {
      mode = "speech_pauses";
    } else if (contains_any(lower, {"boring", "dead moment", "weak section", "on camera", "nothing happening"})) {
      mode = "vision";
      two_steps = true;
    } else if (contains(lower, "silence")) {
      mode = "silence";
    } else {
      mode = "combined";
      two_steps = true;
    }
    const std::string id = element();
    // The id depends on the plan's length: the cut is "step-2" behind an analysis, but must be
    // "step-1" when it stands alone.
    auto cut = new_workflow_step("smart_autocut", {{"elementId", id}, {"mode", mode}}, "Smart autocut (" + mode + ")",
                                 two_steps ? "step-2" : "step-1");
    if (!two_steps) return one(std::move(cut));
    return two(new_workflow_step("analyze_clip", {{"elementId", id}}, "Analyze clip for weak sections", "step-1"),
               std::move(cut));
  }
  // Comes after the silence and autocut groups, so "remove all dead air" has already been planned
  // as silence removal and is not treated as a search for visible content.
  if (contains_any(lower,
                   {"remove all", "remove every", "cut out all", "cut out every", "delete all segments", "where a car",
                    "where the car", "where person", "looks like", "white places", "segments with", "parts where"})) {
    const std::string id = element();
    // The query is needed twice: whole as the parameter that selects the segments, and cut to 40
    // bytes for the label.
    const std::string query = extract_vision_query(text);
    return two(new_workflow_step("analyze_clip", {{"elementId", id}}, "Analyze clip with vision", "step-1"),
               new_workflow_step(
                   "remove_content_segments", {{"elementId", id}, {"query", query}},
                   "Remove segments matching: " + std::string(agent_triage::cut_bytes(query, kVisionQueryLabelBytes)),
                   "step-2"));
  }
  if (contains_any(lower, {"auto tag", "tag this clip", "generate tags", "visual keywords"})) {
    return one(new_workflow_step("auto_tag_clips", {{"elementId", element()}}, "Auto tag clip", "step-1"));
  }
  // This step carries a query and no elementId, since the clip is what the user is asking for.
  if (contains_any(lower, {"find clip", "which clip", "clip where", "clip with", "find that clip", "find the clip"})) {
    return one(new_workflow_step("find_clip_by_content", {{"query", extract_vision_query(text)}},
                                 "Find clips by visual content", "step-1"));
  }
  // The last two tests are broad: "describe the mood" passes by its opening word, and "please
  // describe my second clip" by two words that stand apart. Their place matters: "describe the
  // clip with the dog" has gone to the clip search above, while "describe the scene change" stops
  // here before scene detection.
  if (contains_any(lower, {"describe this clip", "describe the clip", "what happens in", "what's in this clip",
                           "analyze this clip"}) ||
      lower.starts_with("describe ") || (contains(lower, "describe") && contains(lower, "clip"))) {
    return one(new_workflow_step("analyze_clip", {{"elementId", element()}}, "Analyze clip with vision", "step-1"));
  }
  if (contains_any(lower, {"scene change", "detect scene", "scene detection"})) {
    return one(new_workflow_step("detect_scene_changes", {{"elementId", element()}}, "Detect scene changes", "step-1"));
  }
  if (contains_any(lower, {"best thumbnail", "thumbnail from content", "pick a thumbnail", "most engaging frame",
                           "thumbnail frame"})) {
    return one(new_workflow_step("generate_thumbnail_from_content", {{"elementId", element()}},
                                 "Pick best thumbnail frame", "step-1"));
  }
  // "Reframe" needs a companion word unless it follows "auto". "Reframe on the subject" is
  // planned, but "reframe it" alone ends in the empty list.
  if (contains(lower, "auto reframe") ||
      (contains(lower, "reframe") && contains_any(lower, {"subject", "instagram", "reels"}))) {
    // The ratio is chosen by phrase, with 16:9 as the fallback: "auto reframe to vertical" gives
    // 9:16. The same string goes into the parameter and the label.
    const std::string ratio = contains_any(lower, {"9:16", "tiktok", "vertical"}) ? "9:16" : "16:9";
    const std::string id = element();
    return two(new_workflow_step("analyze_clip", {{"elementId", id}}, "Analyze subject position", "step-1"),
               new_workflow_step("auto_reframe", {{"elementId", id}, {"aspectRatio", ratio}},
                                 "Auto reframe to " + ratio, "step-2"));
  }
  return {};
}

}  // namespace zelvane::agent_repair
