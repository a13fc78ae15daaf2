#pragma once
// Project-level commands: scenes and project settings. They edit the Project
// in place and report no selection; addScene reports the new scene's id.

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/project_model/project.h"

namespace zelvane::editor_commands {

using project_model::Project;

// A scene with a new id, the name as given, not main, one empty main video
// track "Main Track" (new id), no bookmarks, createdAt = updatedAt = now.
[[nodiscard]] project_model::Scene new_scene(std::string name, EditServices& services);

// After the last scene, or right after `afterSceneId` ("scene not found: <id>").
// The current scene does not change.
[[nodiscard]] CommandResult add_scene(Project& project, const project_model::AddSceneParams& p, EditServices& services);
// "scene not found: <id>", "cannot delete main scene", "no scenes remain
// after delete". Deleting the current scene makes the first main scene (else
// the first scene) current.
[[nodiscard]] CommandResult delete_scene(Project& project, const project_model::DeleteSceneParams& p);
[[nodiscard]] CommandResult rename_scene(Project& project, const project_model::RenameSceneParams& p,
                                         EditServices& services);
[[nodiscard]] CommandResult set_active_scene(Project& project, const project_model::SetActiveSceneParams& p);
// "updateProjectSettings requires at least one setting".
[[nodiscard]] CommandResult update_project_settings(Project& project,
                                                    const project_model::UpdateProjectSettingsParams& p);

}  // namespace zelvane::editor_commands
