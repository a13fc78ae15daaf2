#include "zelvane/desktop/command_table.h"

#include <array>

#include "zelvane/desktop/agent_commands.h"
#include "zelvane/desktop/audio_commands.h"
#include "zelvane/desktop/editor_commands.h"
#include "zelvane/desktop/shell_commands.h"

namespace zelvane::desktop {
namespace {

constexpr std::array<std::string_view, 1> kArgsOnly{"args"};
constexpr std::array<std::string_view, 1> kPayloadOnly{"payload"};
constexpr std::array<std::string_view, 2> kClassifyModeArgs{"text", "fromHintChip"};
constexpr std::array<std::string_view, 1> kJobIdArgs{"jobId"};
constexpr std::array<std::string_view, 3> kVoiceChangerArgs{"audioPath", "request", "outputPath"};
constexpr std::array<std::string_view, 3> kStemMixArgs{"stemsDir", "gains", "outputPath"};
constexpr std::array<std::string_view, 2> kSeparationArgs{"audioPath", "model"};

constexpr std::array kRoutedCommands{
    RoutedCommand{"editor_apply_command", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_apply_command},
    RoutedCommand{"editor_undo", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_undo},
    RoutedCommand{"editor_redo", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_redo},
    RoutedCommand{"editor_evict_history", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_evict_history},
    RoutedCommand{"editor_resolve_placement", Road::sync, false, kArgsOnly, AnswerKind::json,
                  &editor_resolve_placement},
    RoutedCommand{"agent_dispatch_action", Road::sync, false, kArgsOnly, AnswerKind::json, &agent_dispatch_action},
    RoutedCommand{"agent_repair_workflow", Road::sync, false, kPayloadOnly, AnswerKind::json, &agent_repair_workflow},
    RoutedCommand{"agent_classify_mode", Road::sync, false, kClassifyModeArgs, AnswerKind::json, &agent_classify_mode},
    RoutedCommand{"append_project_media_chunk", Road::sync, false, {}, AnswerKind::json, &append_project_media_chunk},
    RoutedCommand{"editor_preflight_before_execute", Road::sync, false, kArgsOnly, AnswerKind::json,
                  &editor_preflight_before_execute},
    RoutedCommand{"get_local_inference_settings", Road::async, true, {}, AnswerKind::json,
                  &get_local_inference_settings},
    RoutedCommand{"audio_preview_frame", Road::sync, true, kArgsOnly, AnswerKind::bytes, &audio_preview_frame},
    RoutedCommand{"audio_preview_progress", Road::sync, false, {}, AnswerKind::json, &audio_preview_progress},
    RoutedCommand{"cancel_audio_ml_job", Road::sync, true, kJobIdArgs, AnswerKind::json, &cancel_audio_ml_job},
    RoutedCommand{"apply_voice_changer", Road::async, true, kVoiceChangerArgs, AnswerKind::json, &apply_voice_changer},
    RoutedCommand{"set_stem_mix", Road::async, true, kStemMixArgs, AnswerKind::json, &set_stem_mix},
    RoutedCommand{"separate_stems", Road::async, true, kSeparationArgs, AnswerKind::json, &separate_stems},
    RoutedCommand{"isolate_voice", Road::async, true, kSeparationArgs, AnswerKind::json, &isolate_voice},
};

}  // namespace

std::span<const RoutedCommand> routed_commands() noexcept { return kRoutedCommands; }

}  // namespace zelvane::desktop
