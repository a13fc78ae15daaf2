/*
 * Changes fades, mute, loop, audio detachment, timing patches, gaps, solo and lock state on scene
 * tracks. An edit on one element checks that its target exists before touching the lanes, then
 * applies a small mutator and selects the element. Elements with a visual body keep loop and
 * detach state in fields and have the flag tokens stripped from their names; other kinds keep that
 * state in the name itself. The track edits look the track up first and return no selection.
 */
#include "zelvane/editor_commands/clip_flags.h"

#include <algorithm>
#include <unordered_map>

#include "zelvane/base/utf8.h"
#include "zelvane/editor_commands/name_tokens.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;

namespace {

constexpr std::string_view kLockMark = "\xF0\x9F\x94\x92";  // U+1F512

template <class Params>
bool target_exists(const SceneTracks& lanes, const Params& p) {
  return find_target_element(lanes, p.track_id, p.element_id) != nullptr;
}

}  // namespace

CommandResult execute_fade_element(SceneTracks& lanes, const project_model::FadeElementParams& p) {
  if (!target_exists(lanes, p)) return std::unexpected(element_not_found(p.element_id, p.track_id));
  // One second is 1,000,000 ticks, so a duration of 500,000 is written as 0.500 in the mark.
  const double seconds = static_cast<double>(p.duration) / 1'000'000.0;
  const bool fade_in = p.direction == project_model::FadeDirection::In;
  edit_target(lanes, p.track_id, p.element_id,
              [&](TimelineElement& e) { element_name(e) = with_fade_mark(e.name(), fade_in, seconds); });
  return select_element(p.track_id, p.element_id);
}

CommandResult execute_set_element_muted(SceneTracks& lanes, const project_model::SetElementMutedParams& p) {
  if (!target_exists(lanes, p)) return std::unexpected(element_not_found(p.element_id, p.track_id));
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) { set_element_muted(e, p.muted); });
  return select_element(p.track_id, p.element_id);
}

void set_element_loop(TimelineElement& e, bool enabled) {
  if (auto* v = visual_body(e)) {
    v->loop = enabled;
    // The field now holds the state, so a leftover token could contradict it; all four visual keys
    // go, not just the loop one.
    v->name = strip_name_tokens(v->name, kVisualFlagKeys);
    return;
  }
  std::string& name = element_name(e);
  if (enabled) {
    // Toggling would remove a flag that is already there, so enabling twice must skip it.
    if (!has_name_flag(name, kLoopKey)) name = toggle_name_flag(name, kLoopKey);
  } else {
    name = strip_name_token(name, kLoopKey);
  }
}

CommandResult execute_set_element_loop(SceneTracks& lanes, const project_model::SetElementLoopParams& p) {
  if (!target_exists(lanes, p)) return std::unexpected(element_not_found(p.element_id, p.track_id));
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) { set_element_loop(e, p.enabled); });
  return select_element(p.track_id, p.element_id);
}

void detach_audio(TimelineElement& e) {
  if (auto* v = visual_body(e)) {
    // Either the field or the token counts as detached, and both are read before the name is
    // stripped. A clip marked only by "[audio_detached]" thus ends with the field false and no
    // token.
    const bool detached = v->audio_detached || has_name_flag(v->name, kAudioDetachedKey);
    v->audio_detached = !detached;
    v->name = strip_name_tokens(v->name, kVisualFlagKeys);
    return;
  }
  element_name(e) = toggle_name_flag(e.name(), kAudioDetachedKey);
}

CommandResult execute_detach_audio(SceneTracks& lanes, const project_model::DetachAudioParams& p) {
  if (!target_exists(lanes, p)) return std::unexpected(element_not_found(p.element_id, p.track_id));
  edit_target(lanes, p.track_id, p.element_id, [](TimelineElement& e) { detach_audio(e); });
  return select_element(p.track_id, p.element_id);
}

CommandResult execute_update_elements(SceneTracks& lanes, const project_model::UpdateElementsParams& p) {
  if (p.updates.empty()) return CommandOutcome{};
  std::vector<ElementRef> applied;
  for (const auto& patch : p.updates) {
    // A patch with an unknown target is skipped, not an error, so the rest still apply and the
    // selection names just the elements found.
    if (!find_target_element(lanes, patch.track_id, patch.element_id)) continue;
    edit_target(lanes, patch.track_id, patch.element_id, [&](TimelineElement& e) {
      if (patch.start_time) e.start_time() = *patch.start_time;
      if (patch.duration) e.duration() = *patch.duration;
    });
    applied.push_back(ElementRef{patch.track_id, patch.element_id});
  }
  return select_elements(std::move(applied));
}

CommandResult execute_close_gap(SceneTracks& lanes, const project_model::CloseGapParams& p) {
  const Track* track = find_scene_track(lanes, p.track_id);
  if (!track) return std::unexpected(track_not_found(p.track_id));
  std::vector<const TimelineElement*> order;
  order.reserve(track->elements.size());
  for (const auto& e : track->elements) order.push_back(&e);
  // Sorting pointers leaves the stored element order alone; just start times change. Starts 5 and
  // 20 with durations 10 and 4 become 0 and 10.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->start_time() < b->start_time(); });
  // Later elements in sorted order win for a shared id.
  std::unordered_map<std::string, Ticks> new_start;
  Ticks at = 0;
  for (const auto* e : order) {
    new_start[e->id()] = at;
    at = te::saturating_add(at, e->duration());
  }
  // One pass over every track with this id sets each element from the map;
  // the same result as one rebuild per id, without n full rebuilds.
  edit_tracks(lanes, p.track_id, [&](Track& t) {
    for (auto& e : t.elements) {
      if (const auto it = new_start.find(e.id()); it != new_start.end()) e.start_time() = it->second;
    }
  });
  return CommandOutcome{};
}

CommandResult execute_solo_track(SceneTracks& lanes, const project_model::SoloTrackParams& p) {
  const Track* track = find_scene_track(lanes, p.track_id);
  if (!track) return std::unexpected(track_not_found(p.track_id));
  // Refused before any element changes, since soloing an empty track would only mute the others.
  if (track->elements.empty()) return std::unexpected("no elements on track " + p.track_id);
  te::for_each_track_rebuild_order(lanes, [&](Track& t) {
    const bool other = t.id != p.track_id;
    // Mute is set outright, not toggled: earlier mute states are overwritten, and soloing a second
    // track moves the solo to it.
    for (auto& e : t.elements) set_element_muted(e, other);
  });
  return CommandOutcome{};
}

std::string locked_track_name(std::string_view name, bool locked) {
  std::string_view rest = name;
  // One old mark and its space come off first, so locking twice does not stack marks. The mark
  // counts only at the very start, as trimming comes later.
  if (rest.starts_with(kLockMark)) {
    rest.remove_prefix(kLockMark.size());
    if (rest.starts_with(' ')) rest.remove_prefix(1);
  }
  rest = base::trim_white_space(rest);
  if (!locked) return std::string(rest);
  std::string out(kLockMark);
  out += ' ';
  out += rest;
  return out;
}

CommandResult execute_lock_track(SceneTracks& lanes, const project_model::LockTrackParams& p) {
  const Track* track = find_scene_track(lanes, p.track_id);
  if (!track) return std::unexpected(track_not_found(p.track_id));
  const std::string name = locked_track_name(track->name, p.locked);
  edit_tracks(lanes, p.track_id, [&](Track& t) { t.name = name; });
  return CommandOutcome{};
}

}  // namespace zelvane::editor_commands
