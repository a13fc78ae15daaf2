/*
 * Runs one editor command on a project held as JSON and keeps the undo history in step with it.
 * The JSON is decoded into a local Project, the command edits that copy, and the result is encoded
 * once into a shared immutable value used by both the answer and the history entry. Histories are
 * looked up by project id and touched only inside callbacks passed to EditorHistories. Undo and
 * redo go through one shared helper that differs only in the step function and the error text.
 */
#include "zelvane/editor_commands/edit_bridge.h"

#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {

namespace pm = zelvane::project_model;
using pm::JsonValue;

// Every error return comes before the history is written, and project_json stays as it was because
// the command edits a decoded copy.
std::expected<ApplyAnswer, std::string> apply_command_with_history(
    EditorHistories& histories, const JsonValue& project_json, EditorCommand command,
    bool skip_history, EditServices& services) {
  auto read = pm::project_from_value_ref(project_json);
  if (!read) return std::unexpected(std::move(read.error()));
  pm::Project project = std::move(*read);
  const std::string project_id = project.metadata.id;

  // Stays null unless the newest undo entry ends in exactly this project state. In that case its
  // snapshot is shared, which saves another copy of project_json.
  ProjectSnapshot kept_before;
  if (!skip_history) {
    const ProjectSnapshot newest = histories.with_history(project_id, [](EditorHistory& h) {
      return h.undo.empty() ? ProjectSnapshot{} : h.undo.back().after;
    });
    // Compared outside the lock: the snapshot is immutable and shared.
    if (newest && snapshot_matches_project(*newest, project)) kept_before = newest;
  }

  // The apply call consumes command, so the copy for the history entry has to be taken first.
  const EditorCommand recorded = command;
  auto outcome = apply_editor_command(project, std::move(command), services);
  if (!outcome) return std::unexpected(std::move(outcome.error()));

  auto after = std::make_shared<const JsonValue>(pm::project_to_value(project));
  ApplyAnswer answer;
  answer.project = after;
  answer.selection = std::move(outcome->selection);
  answer.created_scene_id = std::move(outcome->created_scene_id);

  histories.with_history(project_id, [&](EditorHistory& h) {
    if (!skip_history) {
      ProjectSnapshot before = kept_before;
      bool unchanged = false;
      // With no snapshot to reuse, the input JSON becomes the before state, and a command that
      // left the project equal to it adds no entry.
      if (!before) {
        before = std::make_shared<const JsonValue>(project_json);
        unchanged = snapshot_matches_project(*before, project);
      }
      if (!unchanged) record_history_entry(h, recorded, std::move(before), after);
    }
    // Read after recording and inside the same callback, so the flags count this edit. With
    // skip_history they report the history as it stood.
    answer.can_undo = h.can_undo();
    answer.can_redo = h.can_redo();
  });
  return answer;
}

namespace {

template <class Step>
std::expected<StepAnswer, std::string> step(EditorHistories& histories, const std::string& id,
                                            Step&& op, const char* nothing) {
  return histories.with_existing(id, [&](EditorHistory* h) -> std::expected<StepAnswer, std::string> {
    // A project with no history and a history with no step left give the caller the same error
    // text.
    if (h == nullptr) return std::unexpected(std::string(nothing));
    auto snapshot = op(*h);
    if (!snapshot) return std::unexpected(std::string(nothing));
    return StepAnswer{std::move(*snapshot), h->can_undo(), h->can_redo()};
  });
}

}  // namespace

std::expected<StepAnswer, std::string> editor_undo(EditorHistories& histories,
                                                   const std::string& project_id) {
  return step(histories, project_id, [](EditorHistory& h) { return undo_step(h); },
              "nothing to undo");
}

std::expected<StepAnswer, std::string> editor_redo(EditorHistories& histories,
                                                   const std::string& project_id) {
  return step(histories, project_id, [](EditorHistory& h) { return redo_step(h); },
              "nothing to redo");
}

JsonValue editor_selection_to_value(const EditorSelection& selection) {
  JsonValue elements = JsonValue::array();
  for (const auto& r : selection.selected_elements) {
    elements.push_back(JsonValue{{"trackId", r.track_id}, {"elementId", r.element_id}});
  }
  JsonValue keyframes = JsonValue::array();
  for (const auto& k : selection.selected_keyframes) keyframes.push_back(k.get());
  // All four keys are written even when an optional part is unset, so the object has a fixed
  // shape.
  JsonValue out = JsonValue::object();
  out["selectedElements"] = std::move(elements);
  out["selectedKeyframes"] = std::move(keyframes);
  out["keyframeSelectionAnchor"] =
      selection.keyframe_selection_anchor ? selection.keyframe_selection_anchor->get() : JsonValue();
  out["selectedMaskPoints"] =
      selection.selected_mask_points ? selection.selected_mask_points->get() : JsonValue();
  return out;
}

}  // namespace zelvane::editor_commands
