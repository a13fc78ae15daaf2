#pragma once
// What one editor command can change in a project, taken before the command
// runs, so that whether it changed anything is told afterwards from that part
// alone instead of from the whole project written twice.
//
//   a scene-level command, or a batch of    the scene it edits (the first scene
//   scene-level commands only                whose id is currentSceneId)
//   renameScene                              the named scene's name and updatedAt
//   setActiveScene                           currentSceneId
//   updateProjectSettings                    the settings
//   addScene, deleteScene                    the number of scenes (a success
//                                            always adds or removes one)
//   a batch holding a project-level command  the whole project
//
// A part is compared by its written text (a scene's or the whole project's is
// kept with its hash, which answers "different" at once), so a footprint says
// "changed" exactly when the project's written text changed.
// The commands' handlers are what keeps these parts right: a handler that
// starts to touch more must widen its row here (a test applies every command
// and compares the answer with the written projects).
//
// Pure; takes no lock.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/project.h"

namespace zelvane::editor_commands {

class EditFootprint {
 public:
  // Taken from the project as it stands before `command` is applied to it.
  [[nodiscard]] static EditFootprint of(const project_model::Project& project,
                                        const project_model::EditorCommand& command);

  // Whether the command, applied with success to the project this footprint
  // was taken of, changed the project's written text; `written` is that text
  // (project_to_json_text of `project`), which the caller has already made.
  [[nodiscard]] bool changed(const project_model::Project& project, std::string_view written) const;

 private:
  enum class Part { Whole, Scene, SceneName, CurrentScene, Settings, SceneCount };

  void keep_text(std::string text);
  [[nodiscard]] bool same_text(std::string_view text) const;

  Part part_ = Part::Whole;
  std::size_t scene_count_ = 0;
  std::optional<std::size_t> scene_;  // index in the scene list; none: no such scene
  std::size_t text_hash_ = 0;         // Whole, Scene: of first_
  std::string first_;                 // SceneName: the name; CurrentScene: the id; Settings, Scene, Whole: the text
  std::string second_;                // SceneName: updatedAt
};

}  // namespace zelvane::editor_commands
