#pragma once
// Walking the lanes of a scene. Two orders exist and both matter:
// - lookup order (main, overlay, audio, graphic, effect): the first track or
//   element found by id in this order is "the" one;
// - rebuild order (overlay, main, audio, graphic, effect): the order in which
//   edits visit tracks, which decides the order of created references.
// Absent graphic and effect lanes are skipped.

#include <string_view>

#include "zelvane/project_model/scene.h"

namespace zelvane::timeline_engine {

using project_model::SceneTracks;
using project_model::TimelineElement;
using project_model::Track;

template <class Tracks, class Fn>
void for_each_track_lookup_order(Tracks& lanes, Fn&& fn) {
  fn(lanes.main);
  for (auto& t : lanes.overlay) fn(t);
  for (auto& t : lanes.audio) fn(t);
  if (lanes.graphic)
    for (auto& t : *lanes.graphic) fn(t);
  if (lanes.effect)
    for (auto& t : *lanes.effect) fn(t);
}

template <class Tracks, class Fn>
void for_each_track_rebuild_order(Tracks& lanes, Fn&& fn) {
  for (auto& t : lanes.overlay) fn(t);
  fn(lanes.main);
  for (auto& t : lanes.audio) fn(t);
  if (lanes.graphic)
    for (auto& t : *lanes.graphic) fn(t);
  if (lanes.effect)
    for (auto& t : *lanes.effect) fn(t);
}

// The first track in lookup order with this id.
[[nodiscard]] const Track* find_scene_track(const SceneTracks& lanes, std::string_view track_id);
[[nodiscard]] Track* find_scene_track(SceneTracks& lanes, std::string_view track_id);

// The first element with this id in the first track with this id.
[[nodiscard]] const TimelineElement* find_target_element(const SceneTracks& lanes, std::string_view track_id,
                                                         std::string_view element_id);

// The first element with this id in any track with this id, searching every
// such track in lookup order (a track with the id that lacks the element does
// not end the search).
[[nodiscard]] const TimelineElement* find_element_by_ref(const SceneTracks& lanes, std::string_view track_id,
                                                         std::string_view element_id);

}  // namespace zelvane::timeline_engine
