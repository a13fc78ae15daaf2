/*
 * Looks up tracks and elements by id across the scene's lanes, in the order
 * for_each_track_lookup_order visits them. The two element lookups differ when track ids repeat:
 * find_target_element settles on the first track with the id, while find_element_by_ref goes on
 * until a track with that id also holds the element. Missing tracks or elements give a null
 * pointer.
 */
#include "zelvane/timeline_engine/scene_lanes.h"

namespace zelvane::timeline_engine {

namespace {

template <class Lanes>
auto find_track_impl(Lanes& lanes, std::string_view track_id) -> decltype(&lanes.main) {
  // The pointer type follows the constness of lanes, so one body serves both find_scene_track
  // overloads.
  decltype(&lanes.main) found = nullptr;
  for_each_track_lookup_order(lanes, [&](auto& t) {
    if (found == nullptr && t.id == track_id) found = &t;
  });
  return found;
}

const TimelineElement* first_in(const Track& t, std::string_view element_id) {
  for (const auto& e : t.elements) {
    if (e.id() == element_id) return &e;
  }
  return nullptr;
}

}  // namespace

const Track* find_scene_track(const SceneTracks& lanes, std::string_view track_id) {
  return find_track_impl(lanes, track_id);
}

Track* find_scene_track(SceneTracks& lanes, std::string_view track_id) { return find_track_impl(lanes, track_id); }

const TimelineElement* find_target_element(const SceneTracks& lanes, std::string_view track_id,
                                           std::string_view element_id) {
  const Track* t = find_scene_track(lanes, track_id);
  return t ? first_in(*t, element_id) : nullptr;
}

const TimelineElement* find_element_by_ref(const SceneTracks& lanes, std::string_view track_id,
                                           std::string_view element_id) {
  const TimelineElement* found = nullptr;
  for_each_track_lookup_order(lanes, [&](const Track& t) {
    if (found == nullptr && t.id == track_id) found = first_in(t, element_id);
  });
  return found;
}

}  // namespace zelvane::timeline_engine
