/*
 * Builds small projects in memory and gives tests short ways to edit and inspect them. The element
 * builders feed track and project_with, cmd wraps a parameter record as a command, and find and
 * vis read the result back. Services supplies predictable ids and a clock that stands still, so
 * repeated runs of an edit can be compared exactly.
 */
#pragma once
// Small typed projects for the edit engine's tests.

#include <string>

#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/records.h"
#include "zelvane/timeline_engine/scene_lanes.h"

namespace zelvane::editor_commands::testing {

namespace pm = zelvane::project_model;

inline constexpr pm::Ticks kSec = 1'000'000;

class SequenceIds : public timeline_engine::IdSource {
 public:
  // The count goes up before it is used, so the first id is "new-1".
  std::string new_id() override { return "new-" + std::to_string(++count); }
  int count = 0;
};

class FixedClock : public timeline_engine::Clock {
 public:
  std::int64_t now_unix_millis() override { return millis; }
  std::int64_t millis = 1709967902041;  // 2024-03-09T07:05:02.041Z
};

struct Services {
  // ids and clock must stay declared before edit: members are initialised in declaration order,
  // and edit's initialiser uses both.
  SequenceIds ids;
  FixedClock clock;
  EditServices edit{ids, clock};
};

inline pm::TimelineElement video(std::string id, pm::Ticks start, pm::Ticks duration, std::string name = "Clip") {
  pm::VisualElement v;
  v.id = std::move(id);
  v.name = std::move(name);
  v.start_time = start;
  v.duration = duration;
  v.media_id = "media";
  return pm::TimelineElement{pm::ElementType::Video, std::move(v)};
}

// Only the type tag differs from a video; the body stays a VisualElement, so vis works on images
// as well.
inline pm::TimelineElement image(std::string id, pm::Ticks start, pm::Ticks duration, std::string name = "Logo") {
  auto e = video(std::move(id), start, duration, std::move(name));
  e.type = pm::ElementType::Image;
  return e;
}

inline pm::TimelineElement audio(std::string id, pm::Ticks start, pm::Ticks duration, std::string name = "Music") {
  pm::AudioElement a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.start_time = start;
  a.duration = duration;
  return pm::TimelineElement{pm::ElementType::Audio, std::move(a)};
}

inline pm::TimelineElement text(std::string id, pm::Ticks start, pm::Ticks duration, std::string name = "Title") {
  pm::TextElement t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.start_time = start;
  t.duration = duration;
  return pm::TimelineElement{pm::ElementType::Text, std::move(t)};
}

inline pm::TimelineElement sticker(std::string id, pm::Ticks start, pm::Ticks duration, std::string name = "Star") {
  pm::StickerElement s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.start_time = start;
  s.duration = duration;
  return pm::TimelineElement{pm::ElementType::Sticker, std::move(s)};
}

// Elements keep the order given and are not sorted by start time, which lets tests set up lists
// that are out of order.
inline pm::Track track(std::string id, pm::TrackType type, std::vector<pm::TimelineElement> els = {},
                       std::string name = "Track") {
  pm::Track t;
  t.id = std::move(id);
  t.type = type;
  t.name = std::move(name);
  t.elements = std::move(els);
  return t;
}

// One main scene "s1" (current) whose main track "main" holds `main_elements`.
inline pm::Project project_with(std::vector<pm::TimelineElement> main_elements = {}) {
  pm::Project p;
  p.metadata.id = "project-1";
  pm::Scene s;
  s.id = "s1";
  s.name = "Main";
  s.is_main = true;
  s.tracks.main = track("main", pm::TrackType::Video, std::move(main_elements), "Main Track");
  p.scenes.push_back(std::move(s));
  p.current_scene_id = "s1";
  return p;
}

// Takes the first scene, whatever current_scene_id says; with project_with the two are the same.
inline pm::SceneTracks& lanes(pm::Project& p) { return p.scenes.front().tracks; }

template <class Params>
EditorCommand cmd(Params params) {
  return EditorCommand{pm::EditorCommandPayload{std::move(params)}};
}

// Searches only the current scene and returns nullptr if there is none. The pointer leads into p,
// so look the element up again after an edit instead of keeping it.
inline const pm::TimelineElement* find(const pm::Project& p, std::string_view track_id, std::string_view element_id) {
  for (const auto& s : p.scenes) {
    if (s.id != p.current_scene_id) continue;
    return timeline_engine::find_target_element(s.tracks, track_id, element_id);
  }
  return nullptr;
}

// Needs a non-null element with a visual body, as from video or image; std::get throws for another
// kind.
inline const pm::VisualElement& vis(const pm::TimelineElement* e) { return std::get<pm::VisualElement>(e->body); }

}  // namespace zelvane::editor_commands::testing
