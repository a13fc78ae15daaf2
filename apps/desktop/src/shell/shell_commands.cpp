/*
 * Answers two questions from the editor without changing anything: whether an action can run now,
 * and what the local AI settings are. Arguments and answers pass through field tables that tie
 * struct members to their JSON names. The preflight check works purely on what the caller sends,
 * while the settings answer is copied from the live config under its lock.
 */
#include "zelvane/desktop/shell/shell_commands.h"

#include "zelvane/agent_dispatch/preflight.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

// The "args" object of the preflight command. Its action_type travels as "actionType", unlike the
// readiness fields, which keep their snake_case names.
struct EditorPreflightArgs {
  agent_dispatch::EditorReadiness readiness;
  std::string action_type;
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
namespace {
using agent_dispatch::EditorReadiness;
using desktop::EditorPreflightArgs;
constexpr Field<EditorReadiness> kReadinessFields[] = {
    field<&EditorReadiness::asset_count>("asset_count", Presence::Required),
    field<&EditorReadiness::audio_asset_count>("audio_asset_count", Presence::Required),
    field<&EditorReadiness::video_asset_count>("video_asset_count", Presence::Required),
    field<&EditorReadiness::timeline_clip_count>("timeline_clip_count", Presence::Required),
    field<&EditorReadiness::has_selection>("has_selection", Presence::Required),
    field<&EditorReadiness::selected_element_id>("selected_element_id", Presence::Optional),
};
constexpr RecordDesc<EditorReadiness> kReadinessDesc{"EditorReadiness", kReadinessFields};
}  // namespace
// Stands before the argument table below, which has a field of this type and needs its codec. The
// unnamed namespace is closed around it because the codec belongs to project_model itself.
ZELVANE_RECORD_CODEC(agent_dispatch::EditorReadiness, kReadinessDesc)
namespace {
constexpr Field<EditorPreflightArgs> kPreflightFields[] = {
    field<&EditorPreflightArgs::readiness>("readiness", Presence::Required),
    field<&EditorPreflightArgs::action_type>("actionType", Presence::Required),
};
constexpr RecordDesc<EditorPreflightArgs> kPreflightDesc{"EditorPreflightArgs", kPreflightFields};
}  // namespace
ZELVANE_RECORD_CODEC(desktop::EditorPreflightArgs, kPreflightDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// message holds the reason for a refusal and is empty when ok is true.
struct PreflightAnswer {
  bool ok = true;
  std::optional<std::string> message;
};

// The part of AppConfig that the editor gets to see; API keys are left out, so they do not go into
// the answer.
struct LocalInferenceSettings {
  std::string default_tts_provider;
  bool local_image_gen_enabled = false;
  bool local_tts_enabled = false;
  bool prefer_on_device_ai = false;
};

using project_model::field;
using project_model::Presence;
// Only written, never read, so a description is enough and no codec is defined for it. The same
// goes for the settings table below.
constexpr project_model::Field<PreflightAnswer> kPreflightAnswerFields[] = {
    field<&PreflightAnswer::ok>("ok", Presence::Required),
    field<&PreflightAnswer::message>("message", Presence::Optional),
};
constexpr project_model::RecordDesc<PreflightAnswer> kPreflightAnswerDesc{"PreflightAnswer", kPreflightAnswerFields};

constexpr project_model::Field<LocalInferenceSettings> kInferenceFields[] = {
    field<&LocalInferenceSettings::default_tts_provider>("default_tts_provider", Presence::Required),
    field<&LocalInferenceSettings::local_image_gen_enabled>("local_image_gen_enabled", Presence::Required),
    field<&LocalInferenceSettings::local_tts_enabled>("local_tts_enabled", Presence::Required),
    field<&LocalInferenceSettings::prefer_on_device_ai>("prefer_on_device_ai", Presence::Required),
};
constexpr project_model::RecordDesc<LocalInferenceSettings> kInferenceDesc{"LocalInferenceSettings", kInferenceFields};

}  // namespace

// Needs no app state, so it can answer before one is available.
CommandAnswer editor_preflight_before_execute(CommandContext& context) {
  auto args = codec_arg<EditorPreflightArgs>(context, "args");
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto message = agent_dispatch::preflight_action(args->readiness, args->action_type);
  // Braces evaluate from left to right, so !message is read before the message is moved away. A
  // message gives ok = false with its text; none gives ok = true.
  return record_answer(kPreflightAnswerDesc, PreflightAnswer{!message, std::move(message)});
}

CommandAnswer get_local_inference_settings(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  LocalInferenceSettings settings;
  {
    // The lock lasts only for the copy, and the JSON is built after it is released.
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    // Values go in by position and must follow the order of the members in LocalInferenceSettings.
    // Three of them are bools, so a swapped pair would still compile.
    settings = {(*config)->default_tts_provider, (*config)->local_image_gen_enabled, (*config)->local_tts_enabled,
                (*config)->prefer_on_device_ai};
  }
  return record_answer(kInferenceDesc, settings);
}

}  // namespace zelvane::desktop
