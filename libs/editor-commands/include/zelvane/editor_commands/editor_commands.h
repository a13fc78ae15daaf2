#pragma once
// The edit engine: applies one editor command, or a batch, to a project.
//
// Vocabulary
// - EditorCommand (project model): a variant 0..37 with its payload. 0..32 are
//   scene-level and edit the active scene (the first scene whose id is the
//   project's currentSceneId); 33..37 are project-level (scenes, settings).
// - CommandOutcome: an optional EditorSelection and an optional created scene
//   id; a failure is the handler's message, unchanged.
// - Handlers run every check before they change anything, so a failed single
//   command leaves the project as it was; inside a batch the edits of the
//   commands before the failing one stay, and the caller discards the project
//   on any message.
// - Ids and timestamps come from EditServices (OS random UUIDs and the system
//   clock by default).
// - The edit history (edit_history.h) and snapshot comparison (snapshot.h)
//   record steps around this; the application's editor bridge runs the road
//   from the interface's document to the edited document and the step.
// - One header per family of edits: clip_timing.h, clip_flags.h, split.h,
//   track_ops.h, insert.h, effects_keyframes.h, speed_curve_edit.h,
//   bookmarks.h, scene_ops.h; element_ops.h and name_tokens.h hold what
//   they share.
//
// Not thread-safe on one project; the project is the caller's private copy.

#include <cstdint>
#include <span>
#include <string_view>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/project.h"

namespace zelvane::editor_commands {

using project_model::EditorCommand;
using project_model::Project;

// Applies the command in place. A batch addresses the scene that was active
// when it began by that scene's id (and keeps the frame rate it had then), so
// scenes added or deleted earlier in the batch do not redirect later commands;
// when that scene is gone the command fails with "active scene not found: <id>".
[[nodiscard]] CommandResult apply_editor_command(Project& project, EditorCommand command, EditServices& services);
[[nodiscard]] CommandResult apply_editor_command(Project& project, EditorCommand command);

// One scene-level command (or batch) on the scene with `scene_id`.
[[nodiscard]] CommandResult apply_scene_command(Project& project, const std::string& scene_id,
                                                std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                                const EditorCommand& command, EditServices& services);

// One project-level command; "not a project-level command" for any other.
[[nodiscard]] CommandResult apply_project_command(Project& project, const EditorCommand& command,
                                                  EditServices& services);

// One new element id: a random version-4 UUID.
[[nodiscard]] std::string new_element_id(timeline_engine::IdSource& ids);

enum class CommandLevel { Scene, Project, Batch };

// The command table: one row per variant, in catalogue order.
struct EditorCommandRow {
  std::string_view tag;
  CommandLevel level;
};
[[nodiscard]] std::span<const EditorCommandRow> editor_command_table();

}  // namespace zelvane::editor_commands
