/*
 * Answers the editor commands: apply, undo, redo, dropping a project's history and resolving a
 * placement. Undo and redo share one routine; apply is a template filled in with ProgramEngine.
 * Histories sit in one map in the app state, keyed by project id, and are touched only under its
 * lock, while JSON writing and freeing are kept outside it. Placement works from its arguments
 * alone and needs neither state nor history.
 */
#include "zelvane/desktop/editor/editor_commands.h"

#include <optional>
#include <utility>

#include "zelvane/desktop/editor/editor_args.h"
#include "zelvane/desktop/editor/editor_bridge.h"
#include "zelvane/desktop/editor/program_engine.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/placement_query.h"
#include "zelvane/timeline_engine/placement_args.h"

namespace zelvane::desktop {
namespace {

// Reads "args" as EditorHistoryArgs, or answers the framework's argument error.
std::expected<EditorHistoryArgs, CommandAnswer> history_args(CommandContext& context) {
  auto args = read_editor_history_args(context);
  if (!args) return std::unexpected(CommandAnswer::rejected(std::move(args).error()));
  return std::move(*args);
}

enum class Direction { undo, redo };

// One body for both directions. A project without a history and a history with no step left give
// the same rejection, for example "nothing to undo".
CommandAnswer history_step(CommandContext& context, Direction direction) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto args = history_args(context);
  if (!args) return std::move(args).error();

  const std::string_view nothing = direction == Direction::undo ? "nothing to undo" : "nothing to redo";
  EditorApplyResult result;
  {
    auto histories = (*state)->history.lock();
    if (!histories) return CommandAnswer::rejected(std::move(histories).error());
    const auto it = (*histories)->find(args->project_id);
    if (it == (*histories)->end()) return CommandAnswer::rejected(std::string(nothing));
    // The step comes back as a snapshot of the project to show; a null one means there was none to
    // take.
    auto step = direction == Direction::undo ? undo_step(it->second) : redo_step(it->second);
    if (!step) return CommandAnswer::rejected(std::string(nothing));
    result.project = std::move(*step);
    // Read after the step has changed the lists, so the flags describe the new position.
    result.can_undo = !it->second.undo.empty();
    result.can_redo = !it->second.redo.empty();
  }
  // Outside the lock: the snapshot is shared, so its text stays alive even if the history is
  // evicted meanwhile.
  return CommandAnswer::json(editor_apply_result_text(result));
}

}  // namespace

CommandAnswer editor_apply_command(CommandContext& context) {
  return editor_apply_command_with<ProgramEngine>(context);
}

CommandAnswer editor_undo(CommandContext& context) { return history_step(context, Direction::undo); }

CommandAnswer editor_redo(CommandContext& context) { return history_step(context, Direction::redo); }

CommandAnswer editor_evict_history(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto args = history_args(context);
  if (!args) return std::move(args).error();
  // Declared outside the block so that it outlives the lock taken inside.
  HistoryMap::node_type evicted;
  {
    auto histories = (*state)->history.lock();
    if (!histories) return CommandAnswer::rejected(std::move(histories).error());
    const auto it = (*histories)->find(args->project_id);
    // Unlinks the entry without destroying it. An unknown project leaves the node empty, and the
    // answer is then false, not a rejection.
    if (it != (*histories)->end()) evicted = (*histories)->extract(it);
  }
  // The history and its share of the snapshots are freed here, after the lock.
  return CommandAnswer::json(evicted.empty() ? "false" : "true");
}

CommandAnswer editor_resolve_placement(CommandContext& context) {
  // Reads the record with its own codec; a record that reads well can still be refused by
  // parse_placement_args below.
  auto args = context.record_arg<project_model::PlacementArgsJson, project_model::PlacementArgsCodec>(kEditorArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto outcome = timeline_engine::parse_placement_args(*args);
  if (!outcome) return CommandAnswer::rejected(std::move(outcome).error());
  return CommandAnswer::json(project_model::placement_outcome_to_json(*outcome));
}

}  // namespace zelvane::desktop
