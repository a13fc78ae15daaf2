#pragma once
// The road of an edit: apply one editor command to the project the interface
// sent, record the step in the project's history, answer the edited project.
//
// The bridge is written against an edit engine given as a type with these
// static members (the program's engine, or a small one in tests):
//
//   using Project;   using Command;   using Outcome;
//   read_project(const JsonValue&)        -> std::expected<Project, std::string>
//   read_command(const JsonValue&)        -> std::expected<Command, std::string>
//   apply(Project&, Command&&)            -> std::expected<Outcome, std::string>
//   write_project(const Project&)         -> std::expected<JsonValue, std::string>
//   snapshot_matches(const JsonValue&, const Project&) -> bool
//   selection_of(const Outcome&)          -> std::optional<EditorSelection>
//   created_scene_id_of(const Outcome&)   -> std::optional<std::string>
//
// History: the store's lock is taken twice per call and only for lookups and
// recording; reading, applying, writing and comparing projects run outside it.
// The answer's project is the very snapshot the history holds (no copy), and an
// entry's `before` is the previous entry's `after` whenever they are equal.

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_context.h"
#include "zelvane/desktop/editor_args.h"
#include "zelvane/desktop/project_id.h"

namespace zelvane::desktop {

struct SelectedElement {
  std::string track_id;
  std::string element_id;
};

struct EditorSelection {
  std::vector<SelectedElement> selected_elements;
  std::vector<JsonValue> selected_keyframes;
  std::optional<JsonValue> keyframe_selection_anchor;  // written as null when absent
  std::optional<JsonValue> selected_mask_points;       // written as null when absent
};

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

// The path of the first float in `value` that is not finite, none when all are.
// Such a float would be written as null, which no later read accepts.
[[nodiscard]] std::optional<std::string> find_non_finite_float(const JsonValue& value);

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

  auto outcome = Engine::apply(*project, std::move(*command));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  auto written = Engine::write_project(*project);
  if (!written) return std::unexpected("failed to serialize project: " + written.error());
  if (auto path = find_non_finite_float(*written)) {
    return std::unexpected(fmt::format(
        "failed to serialize project: the edited project holds a number that is not finite at {}", *path));
  }
  ProjectSnapshot after = new_project_snapshot(std::move(*written));

  // The comparison of step "nothing changed" reads JSON, so it runs before the
  // lock; its result does not depend on the history.
  ProjectSnapshot before;
  bool record = !args.skip_history;
  if (record) {
    if (reuse) {
      before = std::move(reuse);
    } else {
      before = new_project_snapshot(std::move(args.project));
      if (Engine::snapshot_matches(*before, *project)) record = false;
    }
  }
  std::optional<JsonValue> selection;
  if (auto picked = Engine::selection_of(*outcome)) selection = write_selection(*picked);

  EditorApplyResult result;
  {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    auto& history = history_for_project(**histories, *project_id);
    if (record) {
      record_history_entry(history, new_project_snapshot(std::move(args.command)), std::move(before), after);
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
