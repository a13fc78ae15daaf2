/*
 * Decides where spans of one kind land: on an existing track or on a new one at a computed index.
 * resolve_placement flattens the tracks into one numbered list and lets the strategy choose from
 * it; existing_track_outcome then settles the start time, while new tracks get their index from
 * the track counts. Nothing is modified, the result only describes the placement. The index sums
 * assume the order built by lane_order, so the two must change together.
 */
#include "zelvane/timeline_engine/placement.h"

#include <algorithm>

namespace zelvane::timeline_engine {

namespace {

using Lanes = std::vector<const PlacementTrack*>;

// With two overlays and one audio track the overlays are 0 and 1, main is 2 and audio is 3. The
// pointers lead into the request, which must outlive the list.
Lanes lane_order(const PlacementTracks& tracks) {
  Lanes lanes;
  lanes.reserve(tracks.overlay.size() + 1 + tracks.audio.size());
  for (const auto& t : tracks.overlay) lanes.push_back(&t);
  lanes.push_back(&tracks.main);
  for (const auto& t : tracks.audio) lanes.push_back(&t);
  return lanes;
}

// Spans are half-open, so one ending at 100 does not collide with an element starting at 100. A
// zero-length span strictly inside an element does collide. The saturating sums keep a huge end at
// the limit instead of wrapping to a negative time.
bool collides(const PlacementTimeSpan& span, const PlacementElement& e) noexcept {
  return e.start_time < saturating_add(span.start_time, span.duration) &&
         span.start_time < saturating_add(e.start_time, e.duration);
}

std::optional<std::size_t> find_first_available_track(const Lanes& lanes, TrackType wanted,
                                                      const std::vector<PlacementTimeSpan>& spans) {
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (lanes[i]->track_type == wanted && track_is_free(*lanes[i], spans)) return i;
  }
  return std::nullopt;
}

// On equal starts the first in the list wins; null means that no other element remains.
const PlacementElement* earliest_element_excluding(const PlacementTrack& track,
                                                   const std::optional<std::string>& excluded) {
  const PlacementElement* best = nullptr;
  for (const auto& e : track.elements) {
    if (excluded && e.id == *excluded) continue;
    if (best == nullptr || e.start_time < best->start_time) best = &e;
  }
  return best;
}

// On the main track a start is kept only if it lies after the earliest other element; otherwise it
// becomes 0. With that element at 2000, a request for 5000 stays, while 1500 or 2000 moves to 0,
// as does any request on an empty main track. Only the first span is looked at, and the adjusted
// time is reported only when it differs.
ExistingTrackOutcome existing_track_outcome(const PlacementTrack& track, std::size_t index,
                                            const PlacementRequest& request) {
  const Ticks requested = request.time_spans.empty() ? 0 : request.time_spans.front().start_time;
  Ticks adjusted = requested;
  if (track.id == request.tracks.main.id) {
    const std::optional<std::string> no_exclusion;
    const auto& excluded = request.time_spans.empty() ? no_exclusion : request.time_spans.front().exclude_element_id;
    const PlacementElement* first = earliest_element_excluding(request.tracks.main, excluded);
    adjusted = (first != nullptr && requested > first->start_time) ? requested : 0;
  }
  ExistingTrackOutcome out;
  out.track_id = std::string(track.id);
  out.track_index = index;
  out.track_type = track.track_type;
  if (adjusted != requested) out.adjusted_start_time = adjusted;
  return out;
}

PlacementOutcome first_available(const Lanes& lanes, TrackType wanted, const PlacementRequest& request) {
  if (auto i = find_first_available_track(lanes, wanted, request.time_spans)) {
    return existing_track_outcome(*lanes[*i], *i, request);
  }
  const std::size_t overlays = request.tracks.overlay.size();
  // A new audio track goes directly below main, any other kind to the very top.
  return NewTrackOutcome{wanted == TrackType::Audio ? overlays + 1 : 0, wanted, std::nullopt};
}

// Takes the track at the given index if it has the right kind, is free and no new track is
// demanded; otherwise describes a new track next to it.
PlacementOutcome prefer_index(const Lanes& lanes, TrackType wanted, const PlacementStrategy::PreferIndex& s,
                              const PlacementRequest& request) {
  const std::size_t i = s.track_index;
  const bool in_range = i < lanes.size();
  const bool compatible = in_range && lanes[i]->track_type == wanted;
  if (compatible && !s.create_new_track_only && track_is_free(*lanes[i], request.time_spans)) {
    return existing_track_outcome(*lanes[i], i, request);
  }
  // Over a track of the right kind the hover side decides. Over another kind, or past the end, a
  // known drag direction takes precedence over it.
  bool below = false;
  if (compatible) {
    below = s.hover_direction == HoverDirection::Below;
  } else if (s.vertical_drag_direction) {
    below = *s.vertical_drag_direction == VerticalDragDirection::Down;
  } else {
    below = s.hover_direction == HoverDirection::Below;
  }
  const std::size_t overlays = request.tracks.overlay.size();
  const std::size_t last = overlays + request.tracks.audio.size();
  // `last` is the index of the lowest lane, because main adds one to the count. With two overlays
  // and one audio track, index 9 is treated as 3.
  const std::size_t base = std::min(i, last);
  NewTrackOutcome out{0, wanted, std::nullopt};
  if (wanted == TrackType::Audio) {
    // Audio stays below main: next to the hovered lane if that is an audio lane, else directly
    // under main.
    if (base > overlays) {
      out.insert_index = base + (below ? 1 : 0);
      out.insert_position = below ? InsertPosition::Below : InsertPosition::Above;
    } else {
      out.insert_index = overlays + 1;
      out.insert_position = InsertPosition::Below;
    }
  } else {
    // Other kinds stay above main, so the index is capped at the overlay count. With two overlays,
    // "below" lane 1 gives index 2 and Below; "below" main gives j = 3, capped to 2 and reported
    // as Above, since the track lands above main.
    const std::size_t j = base + (below ? 1 : 0);
    out.insert_index = std::min(j, overlays);
    out.insert_position = (below && j <= overlays) ? InsertPosition::Below : InsertPosition::Above;
  }
  return out;
}

}  // namespace

TrackType placement_track_type(ElementType type) noexcept {
  switch (type) {
    case ElementType::Video:
    case ElementType::Image: return TrackType::Video;
    case ElementType::Audio: return TrackType::Audio;
    case ElementType::Text: return TrackType::Text;
    case ElementType::Sticker:
    case ElementType::Graphic:
    case ElementType::HtmlCss: return TrackType::Graphic;
    case ElementType::Effect: return TrackType::Effect;
  }
  return TrackType::Video;
}

// Each span ignores only its own excluded element, so a moved element does not collide with its
// old place. Spans are not compared with each other, and an empty list makes every track free.
bool track_is_free(const PlacementTrack& track, const std::vector<PlacementTimeSpan>& spans) noexcept {
  for (const auto& span : spans) {
    for (const auto& e : track.elements) {
      if (span.exclude_element_id && e.id == *span.exclude_element_id) continue;
      if (collides(span, e)) return false;
    }
  }
  return true;
}

std::optional<PlacementOutcome> resolve_placement(const PlacementRequest& request) {
  const TrackType wanted = std::holds_alternative<TrackType>(request.subject)
                               ? std::get<TrackType>(request.subject)
                               : placement_track_type(std::get<ElementType>(request.subject));
  const Lanes lanes = lane_order(request.tracks);
  const std::size_t overlays = request.tracks.overlay.size();
  const std::size_t audios = request.tracks.audio.size();

  return std::visit(
      [&](const auto& s) -> std::optional<PlacementOutcome> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, PlacementStrategy::Explicit>) {
          // The first track with the id settles the matter. Occupancy is not tested here, unlike
          // in the strategies that search for a free track.
          for (std::size_t i = 0; i < lanes.size(); ++i) {
            if (lanes[i]->id != s.track_id) continue;
            if (lanes[i]->track_type != wanted) return std::nullopt;
            return existing_track_outcome(*lanes[i], i, request);
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, PlacementStrategy::FirstAvailable>) {
          return first_available(lanes, wanted, request);
        } else if constexpr (std::is_same_v<S, PlacementStrategy::PreferIndex>) {
          return prefer_index(lanes, wanted, s, request);
        } else if constexpr (std::is_same_v<S, PlacementStrategy::AboveSource>) {
          const std::size_t src = s.source_track_index;
          // The test for src >= 1 comes first because src - 1 would wrap around at 0. Only the
          // lane directly above is tried before the general search.
          if (src >= 1 && src - 1 < lanes.size() && lanes[src - 1]->track_type == wanted &&
              track_is_free(*lanes[src - 1], request.time_spans)) {
            return existing_track_outcome(*lanes[src - 1], src - 1, request);
          }
          return first_available(lanes, wanted, request);
        } else {
          // With two overlays and three audio tracks, audio gets index 3 for Highest and 6
          // otherwise, and other kinds get 0 or 2. Effects go to 0 in both cases.
          std::size_t index = 0;
          if (wanted == TrackType::Audio) {
            index = s.position == AlwaysNewPosition::Highest ? overlays + 1 : overlays + audios + 1;
          } else if (wanted == TrackType::Effect) {
            index = 0;
          } else {
            index = s.position == AlwaysNewPosition::Highest ? 0 : overlays;
          }
          return NewTrackOutcome{index, wanted, std::nullopt};
        }
      },
      request.strategy.value);
}

}  // namespace zelvane::timeline_engine
