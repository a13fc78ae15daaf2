/*
 * Supplies the project operations that the apply command is built on, by forwarding to the project
 * model and the editor commands. Being the template argument of editor_apply_command_with, its
 * function names and signatures are what that template relies on.
 */
#include "zelvane/desktop/editor/program_engine.h"

#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::desktop {

// Reads from a node of an already indexed text, so the project need not be parsed again.
std::expected<project_model::Project, std::string> ProgramEngine::read_project(const project_model::JsonTape& tape,
                                                                               project_model::JsonTape::Index node) {
  return project_model::project_from_tape(tape, node);
}

std::expected<project_model::EditorCommand, std::string> ProgramEngine::read_command(std::string_view text) {
  return project_model::editor_command_from_text(text);
}

// Changes the project in place and consumes the command.
std::expected<ProgramEngine::Outcome, std::string> ProgramEngine::apply(Project& project,
                                                                        project_model::EditorCommand&& command) {
  return editor_commands::apply_editor_command(project, std::move(command));
}

std::expected<std::string, std::string> ProgramEngine::write_project(const Project& project,
                                                                     std::size_t expected_size) {
  return project_model::project_to_checked_json_text(project, expected_size);
}

// Compares a stored snapshot's text with a project in memory.
bool ProgramEngine::snapshot_matches(std::string_view snapshot, const Project& project) {
  return editor_commands::snapshot_text_matches_project(snapshot, project);
}

}  // namespace zelvane::desktop
