/*
 * Static functions alone bind the bridge's templates to the project model, so no engine object
 * exists and the caller carries the project, footprint and outcome from one call to the next.
 */
#pragma once
// The program's edit engine in the form the editor bridge takes
// (editor_bridge.h): the project model's readers and writer, the editor
// command reader, and the edit engine's dispatcher and snapshot comparison.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/edit_footprint.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/project.h"

namespace zelvane::desktop {

struct ProgramEngine {
  using Project = project_model::Project;
  using Outcome = editor_commands::CommandOutcome;

  static std::expected<Project, std::string> read_project(const project_model::JsonTape& tape,
                                                          project_model::JsonTape::Index node);
  static std::expected<project_model::EditorCommand, std::string> read_command(std::string_view text);
  // Edits the project in place and consumes the command, which is why the bridge passes a clone
  // and keeps the original for the history.
  static std::expected<Outcome, std::string> apply(Project& project, project_model::EditorCommand&& command);
  // The bridge passes the received size plus a sixteenth plus 256: 16000 bytes sent give a hint of
  // 17256.
  static std::expected<std::string, std::string> write_project(const Project& project, std::size_t expected_size);
  static bool snapshot_matches(std::string_view snapshot, const Project& project);
  using Footprint = editor_commands::EditFootprint;
  // Must run before apply: taken afterwards, it would describe the already edited project and hide
  // the change.
  static Footprint footprint_of(const Project& project, const project_model::EditorCommand& command) {
    return Footprint::of(project, command);
  }
  // Expects the project after apply, with the text written from that same state.
  static bool changed_since(const Footprint& footprint, const Project& project, std::string_view written) {
    return footprint.changed(project, written);
  }
  // Copies from the const outcome, which stays intact for created_scene_id_of.
  static std::optional<editor_commands::EditorSelection> selection_of(const Outcome& outcome) {
    return outcome.selection;
  }
  static std::optional<std::string> created_scene_id_of(const Outcome& outcome) { return outcome.created_scene_id; }
};

}  // namespace zelvane::desktop
