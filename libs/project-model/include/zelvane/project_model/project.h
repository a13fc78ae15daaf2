#pragma once
// The root of the project document and its metadata and side states. The
// interface owns the document; the core reads it whole into these records
// (see project_codec.h) and writes it back. Equality is member-wise, with
// uninterpreted JSON compared kind-strictly and maps whatever their order.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/scene.h"
#include "zelvane/project_model/settings.h"

namespace zelvane::project_model {

struct ProjectMetadata {
  std::string id;
  std::string name;
  std::optional<std::string> thumbnail;
  Ticks duration = 0;
  std::string created_at;  // opaque text, empty when absent
  std::string updated_at;
  std::optional<std::uint64_t> quorval_project_id;
  std::optional<std::string> quorval_sync_token;
  std::optional<std::string> cover_s3_key;
  std::optional<std::uint32_t> state_version;
  friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;
};

struct TimelineViewState {
  double zoom_level = 1.0;
  double scroll_left = 0.0;
  Ticks playhead_time = 0;
  friend bool operator==(const TimelineViewState&, const TimelineViewState&) = default;
};

struct MulticamProjectState {
  std::vector<JsonBox> groups;  // uninterpreted, in order
  friend bool operator==(const MulticamProjectState&, const MulticamProjectState&) = default;
};

struct ClipIntelligenceProjectState {
  std::unordered_map<std::string, JsonBox> entries;  // uninterpreted, unordered
  friend bool operator==(const ClipIntelligenceProjectState&, const ClipIntelligenceProjectState&) = default;
};

struct Project {
  ProjectMetadata metadata;
  std::vector<Scene> scenes;
  std::string current_scene_id;  // not checked against the scenes
  ProjectSettings settings;
  std::uint32_t version = 0;
  std::optional<TimelineViewState> timeline_view_state;
  std::optional<JsonBox> prep;  // never holds null: null reads as none
  std::optional<MulticamProjectState> multicam;
  std::optional<ClipIntelligenceProjectState> clip_intelligence;
  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace zelvane::project_model
