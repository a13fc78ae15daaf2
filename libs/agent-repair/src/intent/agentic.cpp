// The two four-step workflows that make a whole video: from a topic (the
// script is written first) or from the user's own script (stored unchanged).

#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_repair {
namespace {

// Builds complete video plans in the order text, narration, video, timeline import. Both planners
// draw the topic, style preset and media id from the same helpers, then push four steps whose ids
// are fixed in the code. The media id is worked out from the topic in advance, so the import step
// can name a video that does not exist yet.
constexpr std::size_t kTopicLabelBytes = 40;

// The id is fixed as "step-4", so this must be the fourth step pushed. It carries no dependency of
// its own; split_multi_step_request adds one when it chains clauses.
WorkflowStep import_step(const std::string& media_id, const VideoStylePreset& preset) {
  return new_workflow_step(
      "insert_media",
      {{"mediaId", media_id}, {"position", "0:00"}, {"trackIndex", 0u}, {"videoType", std::string(preset.video_type)}},
      "Import video to timeline", "step-4");
}

}  // namespace

StepList plan_topic_to_video(std::string_view text, const JsonValue* context) {
  const std::string topic = extract_topic(text, "video topic");
  const auto preset = resolve_video_style(text, context);
  // With the fallback topic the id becomes "generated-video-topic-1".
  const std::string media_id = generated_media_id(topic);
  const std::string video_type(preset.video_type);
  StepList steps;
  // The duration is text here, so 60 becomes "60 seconds", while the video step carries it as an
  // integer. Only the label shortens the topic; the parameter keeps it whole.
  steps.push_back(new_workflow_step("generate_script",
                                    {{"topic", topic},
                                     {"tone", "engaging"},
                                     {"duration", std::to_string(preset.duration) + " seconds"},
                                     {"videoType", video_type}},
                                    "Write script: " + std::string(agent_triage::cut_bytes(topic, kTopicLabelBytes)),
                                    "step-1"));
  steps.push_back(new_workflow_step(
      "generate_tts", {{"text", "Narration for " + topic}, {"voice", "default"}, {"videoType", video_type}},
      "Generate TTS audio", "step-2"));
  steps.push_back(build_generate_video_step("step-3", topic, std::nullopt, preset, std::vector<std::string>{"step-2"}));
  steps.push_back(import_step(media_id, preset));
  return steps;
}

StepList plan_script_to_video(std::string_view text, const JsonValue* context) {
  // The placeholder sentence stands in when the wording asked for a script video but no script was
  // found.
  const std::string script = detect_provided_script(text, context).value_or("User provided script content.");
  const std::string topic = extract_topic(text, "video from script");
  const auto preset = resolve_video_style(text, context);
  const std::string media_id = generated_media_id(topic);
  const std::string video_type(preset.video_type);
  StepList steps;
  steps.push_back(new_workflow_step("copy_text",
                                    {{"text", script}, {"format", "markdown"}, {"source", "user_provided"}},
                                    "Store provided script", "step-1"));
  steps.push_back(new_workflow_step(
      "generate_tts", {{"text", script}, {"voice", "default"}, {"source", "user_provided"}, {"videoType", video_type}},
      "Generate TTS from script", "step-2"));
  // The same script feeds the stored copy, the narration and this step, so the three cannot drift
  // apart.
  steps.push_back(build_generate_video_step("step-3", topic, script, preset, std::vector<std::string>{"step-2"}));
  steps.push_back(import_step(media_id, preset));
  return steps;
}

}  // namespace zelvane::agent_repair
