// Request classifiers: advisory questions, whole-video and script-video
// requests, and the step types a script video needs.

#include "json_access.h"
#include "patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {

using agent_triage::contains;
using agent_triage::contains_any;
using agent_triage::lower_case;
using agent_triage::trim;

// Sorts a request by looking for fixed phrases in its lower-cased text, so a match may fall inside
// a longer word. The repair driver drops advisory questions first, then asks for the script-video
// answer before the full-video one when it picks a template. In the two video tests the excluding
// phrases come first, and they beat a later phrase that would accept the request.
bool is_advisory_question(std::string_view message) {
  const std::string lower = lower_case(message);
  if (!contains(lower, "?")) return false;
  if (contains_any(lower, {"what's the best", "what is the best", "which codec", "how do i choose", "how should i",
                           "can you explain", "tell me about", "recommend a codec", "recommend an export"})) {
    return true;
  }
  // The phrases above have already decided, so "how should i trim this?" is advisory despite "trim
  // ". Here an edit verb overrules the opening. The trailing spaces keep "trimming" from counting
  // as the verb.
  if (!rx(Rx::advisory_opening).matches(trim(lower))) return false;
  return !contains_any(lower, {"trim ", "split ", "cut ", "delete ", "add ", "remove ", "export to", "make me a video",
                               "create a video", "generate a thumbnail"});
}

bool is_full_video_request(std::string_view message) {
  const std::string lower = lower_case(message);
  // Stock wording must win here, because parse_intent asks this function before it tries its
  // general stock brief.
  if (contains_any(lower, {"stock montage", "stock footage", "using stock", "stock video", "pexels", "pixabay",
                           "b-roll", "b roll", "hybrid interview"})) {
    return false;
  }
  if (contains_any(lower,
                   {"make me a video", "make a video about", "create a video", "create a promo video", "build a video",
                    "build a full video", "produce a video", "generate a full video", "make a youtube video",
                    "make an instagram video", "turn this into a video", "create video content", "promo video for"})) {
    return true;
  }
  // "from scratch" alone is not enough; without a production word the parser's own "from scratch"
  // rule can still take the request.
  return contains(lower, "from scratch") &&
         contains_any(lower, {"tts", "narration", "timeline", "import", "voiceover", "voice over"});
}

bool is_script_video_request(std::string_view message, const JsonValue* context) {
  const std::string lower = lower_case(message);
  // Asking for a script to be written is not owning one, so this beats even "from my script"
  // below.
  if (contains_any(lower,
                   {"write a script", "generate a script", "youtube script", "draft sponsor", "write script about"})) {
    return false;
  }
  if (contains_any(lower, {"turn my script into", "convert my script to video", "make a video from my script",
                           "script to video", "script into a video", "from my script", "with my script"})) {
    return true;
  }
  if (auto script = detect_provided_script(message, context);
      script && !script->empty() &&
      contains_any(lower, {"tts", "voiceover", "voice over", "narration", "video", "timeline", "import"})) {
    return true;
  }
  // A script in the context accepts looser wording than the test above: "make it" passes here
  // through "make".
  if (const std::string* script = string_member(context, "script"); script != nullptr && !trim(*script).empty()) {
    return contains_any(lower, {"video", "tts", "turn", "make", "create", "import"});
  }
  return false;
}

std::set<std::string> script_workflow_step_types(std::string_view message, const JsonValue* context) {
  return {is_script_video_request(message, context) ? "copy_text" : "generate_script", "generate_tts", "generate_video",
          "insert_media"};
}

bool has_equivalent_step_type(std::string_view type, const std::vector<std::string_view>& types) {
  const bool export_family = type == "export_video" || type == "export_preset";
  for (const auto candidate : types) {
    if (candidate == type) return true;
    if (export_family && (candidate == "export_video" || candidate == "export_preset")) return true;
  }
  return false;
}

}  // namespace zelvane::agent_repair
