// The stock footage brief: script, B-roll fetch, narration and insert.

#include "json_access.h"
#include "patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {

using agent_triage::contains;
using agent_triage::contains_any;
using agent_triage::cut_bytes;
using agent_triage::lower_case;
using agent_triage::trim;

namespace {

// This limit and the next shorten step labels only. The topic and the query go into the step
// parameters uncut.
constexpr std::size_t kStockTopicLabelBytes = 36;
constexpr std::size_t kStockQueryLabelBytes = 32;

// A null from string_member becomes an empty string, and a value of nothing but blanks is trimmed
// to one, so callers need only test empty().
std::string trimmed_member(const JsonValue* object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr ? std::string(trim(*text)) : std::string();
}

}  // namespace

// The plan is a small tree: the fetch and the narration both wait for the script in step-1, and
// the insert waits for the fetch alone. An empty list means that no usable topic was found.
StepList plan_stock_video_brief(std::string_view text, const JsonValue* context) {
  const JsonValue* brief = object_member(context, "videoBrief");
  const JsonValue* extract = object_member(context, "llmExtract");

  std::string topic = trimmed_member(brief, "topic");
  // The topic is sought in the brief, then in the extract, then in the text, with a fixed phrase
  // last. A vague topic in the extract is cleared so that the text gets its turn. One in the brief
  // is kept, so it ends the plan at the is_vague_topic check below.
  if (topic.empty()) {
    topic = trimmed_member(extract, "topic");
    if (!topic.empty() && is_vague_topic(topic)) topic.clear();
  }
  if (topic.empty()) topic = extract_brief_topic(text);
  if (topic.empty()) topic = "video topic";
  if (is_vague_topic(topic)) return {};

  const std::string* tone_text = string_member(brief, "tone");
  // The defaults stand in only for a null pointer, so an empty string in the brief is passed on as
  // it is. The tone is lower-cased, while the duration keeps its spelling.
  const std::string tone = lower_case(tone_text != nullptr ? *tone_text : "engaging");
  const std::string* duration_text = string_member(brief, "duration");
  const std::string duration = duration_text != nullptr ? *duration_text : "60 seconds";

  std::string query;
  // The brief comes before the extract. Unlike a vague topic, a blank or vague query does not stop
  // the plan: it is skipped, and the topic, already checked, serves as the last choice.
  for (const JsonValue* source : {brief, extract}) {
    std::string candidate = trimmed_member(source, "searchQuery");
    if (!candidate.empty() && !is_vague_topic(candidate)) {
      query = std::move(candidate);
      break;
    }
  }
  if (query.empty()) query = topic;
  // The insert step must name its media while the plan is still being made, so the id is worked
  // out from the query and not read from a fetch result.
  const std::string media_id = stock_media_id(query);

  StepList steps;
  steps.push_back(new_workflow_step("generate_script", {{"topic", topic}, {"tone", tone}, {"duration", duration}},
                                    "Write script: " + std::string(cut_bytes(topic, kStockTopicLabelBytes)), "step-1"));
  steps.push_back(with_depends_on(
      new_workflow_step("fetch_media", {{"source", "pexels"}, {"query", query}, {"count", 5u}, {"media_type", "video"}},
                        "Fetch B-roll: " + std::string(cut_bytes(query, kStockQueryLabelBytes)), "step-2"),
      {"step-1"}));
  steps.push_back(with_depends_on(
      new_workflow_step("generate_tts", {{"voice", "default"}}, "Generate narration from script", "step-3"),
      {"step-1"}));
  steps.push_back(with_depends_on(
      new_workflow_step("insert_media", {{"mediaId", media_id}, {"position", "0:00"}, {"trackIndex", 0u}},
                        "Insert stock clips on timeline", "step-4"),
      {"step-2"}));
  return steps;
}

bool is_listicle_request(std::string_view text) {
  const std::string lower = lower_case(text);
  return rx(Rx::listicle_top).matches(lower) ||
         contains_any(lower, {"greatest", "best of", "history of", "all time", "list of"});
}

// A topic in the brief settles the answer at once. Otherwise the text must both yield no real
// topic and contain one of the stock phrases.
bool stock_request_lacks_topic(std::string_view text, const JsonValue* context) {
  if (!trimmed_member(object_member(context, "videoBrief"), "topic").empty()) return false;
  const std::string topic = extract_topic(text, "");
  if (!topic.empty()) {
    const std::string lowered = lower_case(topic);
    // These are whole-string comparisons: an extracted "Stock Footage" counts as no topic, while
    // "stock footage of owls" counts as one and returns false.
    if (lowered != "stock footage" && lowered != "stock video" && lowered != "video" && lowered != "stock") {
      return false;
    }
  }
  const std::string lower = lower_case(text);
  return contains_any(
      lower, {"stock video", "stock footage", "make a stock", "create a stock", "using stock", "stock montage"});
}

}  // namespace zelvane::agent_repair
