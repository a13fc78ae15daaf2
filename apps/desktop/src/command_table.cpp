/*
 * Holds the fixed table that ties each command name to its road, its argument names, the kind of
 * its answer and the handler to run. The table is built at compile time and handed out as a
 * read-only span, so nothing is registered at startup and lookups need no lock.
 */
#include "zelvane/desktop/command_table.h"

#include <array>

#include "zelvane/desktop/agent_commands.h"
#include "zelvane/desktop/agent_media_commands.h"
#include "zelvane/desktop/editor_commands.h"
#include "zelvane/desktop/render/render_commands.h"
#include "zelvane/desktop/shell_commands.h"

namespace zelvane::desktop {
namespace {

// These lists have static storage because the table's rows refer to them; a temporary list would
// leave a row pointing at nothing. Most editor commands take their whole record under the single
// key "args".
constexpr std::array<std::string_view, 1> kArgsOnly{"args"};
constexpr std::array<std::string_view, 1> kPayloadOnly{"payload"};
// Two separate top-level arguments, not members of one record. The names are the JSON keys, so
// their spelling and case count.
constexpr std::array<std::string_view, 2> kClassifyModeArgs{"text", "fromHintChip"};
constexpr std::array<std::string_view, 2> kWriteTempMediaArgs{"bytes", "ext"};
constexpr std::array<std::string_view, 1> kPathOnly{"path"};
constexpr std::array<std::string_view, 1> kWorkflowOnly{"workflow"};

// The array's length is deduced from the rows, so adding a command means adding a row. Empty
// braces in the fourth place mean that no argument names are listed. render_frame is the one row
// that answers with bytes; the others answer with JSON.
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
    RoutedCommand{"agent_validate_workflow", Road::sync, false, kWorkflowOnly, AnswerKind::json,
                  &agent_validate_workflow},
    RoutedCommand{"append_project_media_chunk", Road::sync, false, {}, AnswerKind::json, &append_project_media_chunk},
    RoutedCommand{"editor_preflight_before_execute", Road::sync, false, kArgsOnly, AnswerKind::json,
                  &editor_preflight_before_execute},
    RoutedCommand{"get_local_inference_settings", Road::async, true, {}, AnswerKind::json,
                  &get_local_inference_settings},
    RoutedCommand{"render_init", Road::async, true, {}, AnswerKind::json, &render_init},
    // Its blocking part takes the state itself.
    RoutedCommand{"render_frame", Road::async, false, kArgsOnly, AnswerKind::bytes, &render_frame},
    RoutedCommand{"execute_ffmpeg", Road::async, false, kPayloadOnly, AnswerKind::json, &execute_ffmpeg},
    RoutedCommand{"write_temp_media", Road::sync, false, kWriteTempMediaArgs, AnswerKind::json, &write_temp_media},
    RoutedCommand{"read_temp_media", Road::sync, false, kPathOnly, AnswerKind::json, &read_temp_media},
};

}  // namespace

// The span stays valid for the whole run, as the table has static storage.
std::span<const RoutedCommand> routed_commands() noexcept { return kRoutedCommands; }

}  // namespace zelvane::desktop
