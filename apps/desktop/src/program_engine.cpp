/*
 * Forwards the engine's operations to the project model and the editor commands, adding no checks
 * or state of its own. JSON is read into a project or a command, a command is applied to the
 * caller's project, and the project is written back to JSON or compared with a snapshot. Errors
 * from those libraries reach the caller unchanged.
 */
#include "zelvane/desktop/program_engine.h"

#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::desktop {

std::expected<project_model::Project, std::string> ProgramEngine::read_project(const project_model::JsonValue& value) {
  return project_model::project_from_value_ref(value);
}

std::expected<project_model::EditorCommand, std::string> ProgramEngine::read_command(
    const project_model::JsonValue& value) {
  return project_model::editor_command_from_value(value);
}

// Changes the project through the reference and takes the command over, so the caller should not
// read the command afterwards.
std::expected<ProgramEngine::Outcome, std::string> ProgramEngine::apply(Project& project,
                                                                        project_model::EditorCommand&& command) {
  return editor_commands::apply_editor_command(project, std::move(command));
}

std::expected<project_model::JsonValue, std::string> ProgramEngine::write_project(const Project& project) {
  return project_model::project_to_value(project);
}

bool ProgramEngine::snapshot_matches(const project_model::JsonValue& snapshot, const Project& project) {
  return editor_commands::snapshot_matches_project(snapshot, project);
}

}  // namespace zelvane::desktop
