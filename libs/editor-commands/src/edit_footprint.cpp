/*
 * Works out which part of a project a command can alter, keeps that part's old value, and later
 * tells whether it differs. The footprint has to be taken before the command runs and changed()
 * asked afterwards, since both read the live project. Narrow commands keep a name, an id or the
 * settings text, scene edits keep the text of one scene, and the rest fall back to the text of the
 * whole project.
 */
#include "zelvane/editor_commands/edit_footprint.h"

#include <functional>
#include <string_view>
#include <utility>
#include <variant>

#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {

namespace pm = zelvane::project_model;

namespace {

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A batch's commands reach only the batch's scene unless one of them, at any
// depth, is a project-level command.
bool scene_level_only(const EditorCommand& command) {
  switch (editor_command_table()[command.index()].level) {
    case CommandLevel::Scene: return true;
    case CommandLevel::Project: return false;
    case CommandLevel::Batch:
      // The first project-level command found ends the search, and an empty batch counts as
      // scene-level.
      for (const auto& inner : std::get<pm::BatchParams>(command.payload).commands) {
        if (!scene_level_only(inner)) return false;
      }
      return true;
  }
  return false;
}

std::optional<std::size_t> scene_index(const Project& project, const std::string& id) {
  for (std::size_t i = 0; i < project.scenes.size(); ++i) {
    if (project.scenes[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

EditFootprint EditFootprint::of(const Project& project, const EditorCommand& command) {
  EditFootprint f;
  f.scene_count_ = project.scenes.size();
  const auto& payload = command.payload;
  // Only a bare command gets the narrow parts. A batch holding a single renameScene matches none
  // of these payload types, fails scene_level_only and is kept as Whole.
  if (const auto* p = std::get_if<pm::RenameSceneParams>(&payload)) {
    f.part_ = Part::SceneName;
    f.scene_ = scene_index(project, p->scene_id);
    if (f.scene_) {
      f.first_ = project.scenes[*f.scene_].name;
      f.second_ = project.scenes[*f.scene_].updated_at;
    }
  } else if (std::holds_alternative<pm::SetActiveSceneParams>(payload)) {
    f.part_ = Part::CurrentScene;
    f.first_ = project.current_scene_id;
  } else if (std::holds_alternative<pm::UpdateProjectSettingsParams>(payload)) {
    f.part_ = Part::Settings;
    f.first_ = pm::project_settings_to_json_text(project.settings);
  } else if (std::holds_alternative<pm::AddSceneParams>(payload) ||
             std::holds_alternative<pm::DeleteSceneParams>(payload)) {
    // Nothing more is kept, because the scene count taken above is all that changed() compares for
    // these two.
    f.part_ = Part::SceneCount;
  } else if (scene_level_only(command)) {
    f.part_ = Part::Scene;
    f.scene_ = scene_index(project, project.current_scene_id);
    if (f.scene_) f.keep_text(pm::scene_to_json_text(project.scenes[*f.scene_]));
  } else {
    f.part_ = Part::Whole;
    f.keep_text(pm::project_to_json_text(project));
  }
  return f;
}

void EditFootprint::keep_text(std::string text) {
  // The hash must be taken before the move empties text.
  text_hash_ = text_hash(text);
  first_ = std::move(text);
}

bool EditFootprint::same_text(std::string_view text) const {
  // Cheapest test first: size, then hash. The full comparison still decides, so a hash collision
  // cannot hide a change.
  return text.size() == first_.size() && text_hash(text) == text_hash_ && text == first_;
}

bool EditFootprint::changed(const Project& project, std::string_view written) const {
  // Only this part reads written, which must therefore be encoded the same way as
  // project_to_json_text does it.
  if (part_ == Part::Whole) return !same_text(written);
  // Only addScene and deleteScene change the scene list; no other part keeps
  // the scenes' places when it does.
  if (project.scenes.size() != scene_count_) return true;
  switch (part_) {
    case Part::SceneCount: return false;
    case Part::CurrentScene: return project.current_scene_id != first_;
    case Part::Settings: return pm::project_settings_to_json_text(project.settings) != first_;
    case Part::SceneName:
      // If the scene was not found when the footprint was taken, there is no old value to compare,
      // so the answer is changed.
      return !scene_ || (project.scenes[*scene_].name != first_ || project.scenes[*scene_].updated_at != second_);
    case Part::Scene: return !scene_ || !same_text(pm::scene_to_json_text(project.scenes[*scene_]));
    case Part::Whole: break;
  }
  return true;
}

}  // namespace zelvane::editor_commands
