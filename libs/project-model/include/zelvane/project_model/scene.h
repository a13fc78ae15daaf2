#pragma once
// Scenes, their track lanes and their bookmarks. Lists keep document order;
// nothing is checked across members (ids, one main scene, times).

#include <optional>
#include <string>
#include <vector>

#include "zelvane/project_model/track.h"

namespace zelvane::project_model {

struct SceneTracks {
  std::vector<Track> overlay;
  Track main;
  std::vector<Track> audio;
  std::optional<std::vector<Track>> graphic;  // none and empty differ
  std::optional<std::vector<Track>> effect;   // none and empty differ
  friend bool operator==(const SceneTracks&, const SceneTracks&) = default;
};

struct Bookmark {
  Ticks time = 0;
  std::optional<std::string> note;
  std::optional<std::string> color;
  std::optional<Ticks> duration;
  std::optional<std::string> id;
  std::optional<std::string> label;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

struct Scene {
  std::string id;
  std::string name;
  bool is_main = false;
  SceneTracks tracks;
  std::vector<Bookmark> bookmarks;
  std::string created_at;  // opaque text
  std::string updated_at;  // opaque text
  friend bool operator==(const Scene&, const Scene&) = default;
};

}  // namespace zelvane::project_model
