#pragma once
// The road of an edit: apply one editor command to the project the interface
// sent, record the step in the project's history, answer the edited project.
//
// The bridge is written against an edit engine given as a type with these
// static members (the program's engine, or a small one in tests):
//
//   using Project;   using Outcome;
//   read_project(const JsonValue&)        -> std::expected<Project, std::string>
//   read_command(const JsonValue&)        -> std::expected<EditorCommand, std::string>
//   apply(Project&, EditorCommand&&)      -> std::expected<Outcome, std::string>
//   write_project(const Project&)         -> std::expected<JsonValue, std::string>
//   snapshot_matches(const JsonValue&, const Project&) -> bool
//   selection_of(const Outcome&)          -> std::optional<EditorSelection>
//   created_scene_id_of(const Outcome&)   -> std::optional<std::string>
//
// The engine edits a copy of the command; the history keeps the command as read.
//
// History: the store's lock is taken twice per call and only for lookups and
// recording; reading, applying, writing and comparing projects run outside it.
// The answer's project is the very snapshot the history holds (no copy), and an
// entry's `before` is the previous entry's `after` whenever they are equal.

#include <expected>
#include <optional>
#include <string>
#include <utility>


#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_context.h"
#include "zelvane/desktop/editor_args.h"
#include "zelvane/desktop/project_id.h"
#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/project_model/editor_command.h"

namespace zelvane::desktop {

using editor_commands::EditorSelection;
using project_model::EditorCommand;

// The selection's JSON form: an object with exactly its four keys (sorted as any
// JSON value), each element as {"elementId", "trackId"}.
[[nodiscard]] JsonValue write_selection(const EditorSelection& selection);

struct EditorApplyResult {
  ProjectSnapshot project;
  std::optional<JsonValue> selection;
  std::optional<std::string> created_scene_id;
  bool can_undo = false;
  bool can_redo = false;
};

// {"project":..,"selection":..,"createdSceneId":..,"canUndo":..,"canRedo":..}
// with "selection" and "createdSceneId" left out when absent.
[[nodiscard]] std::string editor_apply_result_text(const EditorApplyResult& result);

template <class Engine>
[[nodiscard]] std::expected<EditorApplyResult, std::string> apply_command_with_history(
    AppState& state, EditorApplyCommandArgs&& args) {
  auto project_id = project_id_of(args.project);
  if (!project_id) return std::unexpected(std::move(project_id).error());
  auto project = Engine::read_project(args.project);
  if (!project) return std::unexpected("invalid project: " + project.error());
  auto command = Engine::read_command(args.command);
  if (!command) return std::unexpected("invalid command: " + command.error());

  // Reuse probe: a client that sends back the project it last received shares
  // the stored snapshot instead of adding a second copy.
  ProjectSnapshot reuse;
  if (!args.skip_history) {
    ProjectSnapshot newest;
    {
      auto histories = state.history.lock();
      if (!histories) return std::unexpected(std::move(histories).error());
      auto& history = history_for_project(**histories, *project_id);
      if (!history.undo.empty()) newest = history.undo.back().after;
    }
    if (newest && Engine::snapshot_matches(*newest, *project)) reuse = std::move(newest);
  }

  // Whether the command changed anything is asked of the records: the project
  // as received reads to the record of step two, so a copy of that record
  // answers without reading the received JSON a second time.
  const bool record = !args.skip_history;
  std::optional<typename Engine::Project> received;
  if (record && !reuse) received = *project;
  // The received document is kept only as the step's `before`.
  if (!record || reuse) args.project = JsonValue();

  auto outcome = Engine::apply(*project, EditorCommand(*command));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  // Settled before the project is written, so that the copy goes at once.
  const bool changed = !received || !(*received == *project);
  received.reset();

  auto written = Engine::write_project(*project);
  if (!written) return std::unexpected("failed to serialize project: " + written.error());
  { auto done = std::move(*project); }  // the records are not needed past the write
  // A float that is not finite is written as null, which every later read
  // refuses; such a result is refused now instead of being handed out and stored.
  if (auto reread = Engine::read_project(*written); !reread) {
    return std::unexpected("failed to serialize project: the edited project cannot be read back: " + reread.error());
  }
  ProjectSnapshot after = new_project_snapshot(std::move(*written));

  // Decided before the lock: it does not depend on the history.
  ProjectSnapshot before;
  bool recorded = record;
  if (recorded) {
    if (reuse) {
      before = std::move(reuse);
    } else if (!changed) {
      recorded = false;
    } else {
      before = new_project_snapshot(std::move(args.project));
    }
  }
  std::optional<JsonValue> selection;
  if (auto picked = Engine::selection_of(*outcome)) selection = write_selection(*picked);

  EditorApplyResult result;
  {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    auto& history = history_for_project(**histories, *project_id);
    if (recorded) {
      record_history_entry(history, std::move(*command), std::move(before), after);
    }
    result.can_undo = !history.undo.empty();
    result.can_redo = !history.redo.empty();
  }
  result.project = std::move(after);
  result.selection = std::move(selection);
  result.created_scene_id = Engine::created_scene_id_of(*outcome);
  return result;
}

// Reads the state and "args" of "editor_apply_command", or answers the frame's error.
[[nodiscard]] std::expected<std::pair<std::shared_ptr<AppState>, EditorApplyCommandArgs>, CommandAnswer>
read_editor_apply_command_call(CommandContext& context);

// The routed body of "editor_apply_command" over the given engine.
template <class Engine>
CommandAnswer editor_apply_command_with(CommandContext& context) {
  auto call = read_editor_apply_command_call(context);
  if (!call) return std::move(call).error();
  auto result = apply_command_with_history<Engine>(*call->first, std::move(call->second));
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return CommandAnswer::json(editor_apply_result_text(*result));
}

}  // namespace zelvane::desktop
