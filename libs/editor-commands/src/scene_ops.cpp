/*
 * Scene-level commands: add, delete, rename and activate scenes, and change project settings. Each
 * one looks up or validates its input first and edits the project only afterwards, so an error
 * result means nothing was changed. New ids and timestamps come from EditServices.
 */
#include "zelvane/editor_commands/scene_ops.h"

#include <algorithm>

namespace zelvane::editor_commands {

using project_model::Scene;

namespace {

std::string scene_not_found(const std::string& id) { return "scene not found: " + id; }

Scene* find_scene(Project& project, const std::string& id) {
  for (auto& s : project.scenes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

// Draws two ids, the scene's first and then its main track's. Both timestamps come from one clock
// reading, so they are equal on a new scene.
Scene new_scene(std::string name, EditServices& services) {
  const std::string now = timeline_engine::format_utc_timestamp(services.clock.now_unix_millis());
  Scene s;
  s.id = services.ids.new_id();
  s.name = std::move(name);
  s.is_main = false;
  s.tracks.main.type = project_model::TrackType::Video;
  s.tracks.main.id = services.ids.new_id();
  s.tracks.main.name = "Main Track";
  s.created_at = now;
  s.updated_at = now;
  return s;
}

// Without after_scene_id the scene goes at the end; otherwise it goes directly behind the named
// one.
CommandResult add_scene(Project& project, const project_model::AddSceneParams& p, EditServices& services) {
  auto at = project.scenes.end();
  if (p.after_scene_id) {
    at = std::find_if(project.scenes.begin(), project.scenes.end(),
                      [&](const Scene& s) { return s.id == *p.after_scene_id; });
    if (at == project.scenes.end()) return std::unexpected(scene_not_found(*p.after_scene_id));
    ++at;
  }
  // Created only after the lookup has succeeded, so an unknown scene id uses up no new ids.
  Scene scene = new_scene(p.name, services);
  CommandOutcome out;
  out.created_scene_id = scene.id;
  project.scenes.insert(at, std::move(scene));
  return out;
}

// The main scene is refused. Deleting a scene that is not current leaves current_scene_id alone.
CommandResult delete_scene(Project& project, const project_model::DeleteSceneParams& p) {
  const auto it =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const Scene& s) { return s.id == p.scene_id; });
  if (it == project.scenes.end()) return std::unexpected(scene_not_found(p.scene_id));
  if (it->is_main) return std::unexpected(std::string("cannot delete main scene"));
  if (project.current_scene_id == p.scene_id) {
    // Choose the successor before removing anything, so a failure leaves the
    // project as it was.
    const Scene* next = nullptr;
    for (const auto& s : project.scenes) {
      if (&s != &*it && s.is_main) {
        next = &s;
        break;
      }
    }
    if (!next) {
      for (const auto& s : project.scenes) {
        if (&s != &*it) {
          next = &s;
          break;
        }
      }
    }
    // Reached when the current scene is the only one, which therefore cannot be deleted.
    if (!next) return std::unexpected(std::string("no scenes remain after delete"));
    // Must come before the erase, which shifts the vector's elements and would leave next pointing
    // at the wrong scene.
    project.current_scene_id = next->id;
  }
  project.scenes.erase(it);
  return CommandOutcome{};
}

CommandResult rename_scene(Project& project, const project_model::RenameSceneParams& p, EditServices& services) {
  Scene* s = find_scene(project, p.scene_id);
  if (!s) return std::unexpected(scene_not_found(p.scene_id));
  s->name = p.name;
  s->updated_at = timeline_engine::format_utc_timestamp(services.clock.now_unix_millis());
  return CommandOutcome{};
}

CommandResult set_active_scene(Project& project, const project_model::SetActiveSceneParams& p) {
  if (!find_scene(project, p.scene_id)) return std::unexpected(scene_not_found(p.scene_id));
  project.current_scene_id = p.scene_id;
  return CommandOutcome{};
}

// Absent fields keep their present values, and a request with no field at all is an error rather
// than a silent success.
CommandResult update_project_settings(Project& project, const project_model::UpdateProjectSettingsParams& p) {
  if (!p.fps && !p.canvas_size && !p.canvas_size_mode && !p.background) {
    return std::unexpected(std::string("updateProjectSettings requires at least one setting"));
  }
  auto& s = project.settings;
  if (p.fps) s.fps = *p.fps;
  if (p.canvas_size) s.canvas_size = *p.canvas_size;
  if (p.canvas_size_mode) s.canvas_size_mode = *p.canvas_size_mode;
  if (p.background) s.background = *p.background;
  return CommandOutcome{};
}

}  // namespace zelvane::editor_commands
