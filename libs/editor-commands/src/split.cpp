/*
 * Cuts elements at a time on the timeline and keeps the left part, the right part or both. The
 * command visits the tracks, each track rebuilds its element list, and split_element does the
 * cutting and the trim arithmetic. Ids of the new right parts are collected along the way and
 * become the selection.
 */
#include "zelvane/editor_commands/split.h"

#include "zelvane/timeline_engine/scene_lanes.h"
#include "zelvane/timeline_engine/speed_ramp.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;

namespace {

// Source ticks played by the first `length` ticks of the element.
Ticks source_ticks(const TimelineElement& e, Ticks length) {
  const auto* retime = element_retime(e);
  // Without a retime config, timeline and source ticks are the same.
  if (retime == nullptr || !retime->has_value()) return length;
  return te::retimed_source_duration(length, *retime);
}

// Key times count from the element's start, so they move back when the start moves forward. Keys
// before the cut become negative and are kept.
void shift_keys(TimelineElement& e, Ticks by) {
  auto& animations = e.animations();
  if (!animations) return;
  for (auto& [channel, keys] : *animations) {
    for (auto& key : keys.keys) key.time = te::saturating_sub(key.time, by);
  }
}

}  // namespace

// The left part keeps the old id, the right part takes new_id. For start 100, duration 50 and a
// cut at 120, the parts last 20 and 30 ticks.
std::vector<TimelineElement> split_element(const TimelineElement& element, Ticks split_time, RetainSide side,
                                           const std::string& new_id) {
  const Ticks start = element.start_time();
  const Ticks duration = element.duration();
  const Ticks offset = te::saturating_sub(split_time, start);
  // A cut on either edge or outside the element returns it unchanged, with its old id.
  if (offset <= 0 || split_time >= te::saturating_add(start, duration)) return {element};
  const Ticks remaining = te::saturating_sub(duration, offset);

  TimelineElement left = element;
  element_name(left) = element.name() + " (left)";
  left.duration() = offset;

  TimelineElement right = element;
  right.id() = new_id;
  element_name(right) = element.name() + " (right)";
  right.start_time() = split_time;
  right.duration() = remaining;
  shift_keys(right, offset);

  if (element_retime(element) != nullptr) {  // video, image, audio: media trims
    const auto [trim_start, trim_end] = element_trims(element);
    const Ticks left_source = source_ticks(element, offset);
    // Taken as the rest of the whole rather than converted from the remaining length, because
    // under a varying speed the second half does not play like the first.
    const Ticks right_source = std::max<Ticks>(te::saturating_sub(source_ticks(element, duration), left_source), 0);
    // Each part's trim grows by the source that the other part plays.
    set_element_trims(left, trim_start, te::saturating_add(trim_end, right_source));
    set_element_trims(right, te::saturating_add(trim_start, left_source), trim_end);
  }

  switch (side) {
    case RetainSide::Left: return {std::move(left)};
    case RetainSide::Right: return {std::move(right)};
    case RetainSide::Both: break;
  }
  std::vector<TimelineElement> out;
  out.push_back(std::move(left));
  out.push_back(std::move(right));
  return out;
}

void split_elements_in_track(Track& track, const std::vector<ElementRef>& refs, Ticks split_time, RetainSide side,
                             std::vector<ElementRef>& created, te::IdSource& ids) {
  std::vector<const ElementRef*> mine;
  for (const auto& r : refs) {
    if (r.track_id == track.id) mine.push_back(&r);
  }
  if (mine.empty()) return;
  std::vector<TimelineElement> out;
  out.reserve(track.elements.size() + mine.size());
  for (auto& e : track.elements) {
    bool listed = false;
    // Only a flag is set, so an element listed twice is still cut once.
    for (const auto* r : mine) listed = listed || r->element_id == e.id();
    if (!listed) {
      out.push_back(std::move(e));
      continue;
    }
    const std::string new_id = ids.new_id();
    auto parts = split_element(e, split_time, side, new_id);
    // An uncut element keeps its old id, so comparing with new_id tells a real right part from one
    // that was passed through. Keeping the left side never records anything.
    const bool record =
        (side == RetainSide::Both && parts.size() == 2) || (side == RetainSide::Right && parts.front().id() == new_id);
    for (auto& part : parts) out.push_back(std::move(part));
    if (record) created.push_back(ElementRef{track.id, new_id});
  }
  track.elements = std::move(out);
}

CommandResult execute_split_elements(SceneTracks& lanes, const project_model::SplitElementsParams& p,
                                     te::IdSource& ids) {
  std::vector<ElementRef> created;
  te::for_each_track_rebuild_order(
      lanes, [&](Track& t) { split_elements_in_track(t, p.elements, p.split_time, p.retain_side, created, ids); });
  if (created.empty()) return CommandOutcome{};
  return select_elements(std::move(created));
}

}  // namespace zelvane::editor_commands
