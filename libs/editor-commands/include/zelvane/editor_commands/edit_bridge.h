#pragma once
// The road of an edit from documents to documents: read the project the
// interface sent, apply one command, write the edited project back and record
// the step in that project's history; and the undo and redo steps. The
// application's request handlers call these and turn the answers into JSON.
//
// Thread-safety: the histories are locked around each history operation; the
// project and command belong to the call.

#include <expected>
#include <optional>
#include <string>

#include "zelvane/editor_commands/edit_history.h"
#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::editor_commands {

struct ApplyAnswer {
  ProjectSnapshot project;  // the edited project as written
  std::optional<EditorSelection> selection;
  std::optional<std::string> created_scene_id;
  bool can_undo = false;
  bool can_redo = false;
};

struct StepAnswer {
  ProjectSnapshot project;
  bool can_undo = false;
  bool can_redo = false;
};

// A project that does not read, or a command's message, fails the call with
// that message; nothing is recorded then. A step is recorded unless
// `skip_history` is set or the edit changed nothing. When the project sent
// equals the newest recorded after, that very snapshot becomes the step's
// before, so consecutive steps share their document.
[[nodiscard]] std::expected<ApplyAnswer, std::string> apply_command_with_history(
    EditorHistories& histories, const project_model::JsonValue& project_json,
    EditorCommand command, bool skip_history, EditServices& services);

// "nothing to undo" / "nothing to redo" when the project has no history or
// the list is empty.
[[nodiscard]] std::expected<StepAnswer, std::string> editor_undo(EditorHistories& histories,
                                                                 const std::string& project_id);
[[nodiscard]] std::expected<StepAnswer, std::string> editor_redo(EditorHistories& histories,
                                                                 const std::string& project_id);

// {"selectedElements": [{"trackId", "elementId"}...], "selectedKeyframes": [...],
//  "keyframeSelectionAnchor": value or null, "selectedMaskPoints": value or null}.
[[nodiscard]] project_model::JsonValue editor_selection_to_value(const EditorSelection& selection);

}  // namespace zelvane::editor_commands
