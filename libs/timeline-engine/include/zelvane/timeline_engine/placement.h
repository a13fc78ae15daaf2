#pragma once
// Placement resolution: where an element, or a set of elements moved
// together, lands among a scene's tracks: an existing free track of the wanted
// kind, or a new track at a computed lane position.
//
// The caller builds a light view of the tracks (PlacementTracks) that borrows
// its ids; the view must outlive the call. resolve_placement reads it, changes
// nothing and returns an outcome, or nothing for "no compatible placement"
// (only Explicit can fail). Lane order: overlay tracks in list order, the main
// track, the audio tracks, numbered from 0 (smaller is higher). Pure and
// reentrant.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/placement_query.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::timeline_engine {

using project_model::ElementType;
using project_model::InsertPosition;
using project_model::TrackType;

struct PlacementElement {
  std::string_view id;
  Ticks start_time = 0;
  Ticks duration = 0;
  ElementType element_type = ElementType::Video;  // carried, never consulted
};

struct PlacementTrack {
  std::string_view id;
  std::string_view name;  // carried, never consulted
  std::vector<PlacementElement> elements;
  TrackType track_type = TrackType::Video;
};

struct PlacementTracks {
  std::vector<PlacementTrack> overlay;
  PlacementTrack main;
  std::vector<PlacementTrack> audio;
};

struct PlacementTimeSpan {
  Ticks start_time = 0;
  Ticks duration = 0;
  std::optional<std::string> exclude_element_id;  // the moved element, never its own obstacle
};

enum class HoverDirection { Above, Below };
enum class VerticalDragDirection { Up, Down };
enum class AlwaysNewPosition { Highest, Default };

struct PlacementStrategy {
  struct Explicit {
    std::string track_id;
  };
  struct FirstAvailable {};
  struct PreferIndex {
    std::size_t track_index = 0;
    HoverDirection hover_direction = HoverDirection::Above;
    std::optional<VerticalDragDirection> vertical_drag_direction;
    bool create_new_track_only = false;
  };
  struct AboveSource {
    std::size_t source_track_index = 0;
  };
  struct AlwaysNew {
    AlwaysNewPosition position = AlwaysNewPosition::Default;
  };
  std::variant<Explicit, FirstAvailable, PreferIndex, AboveSource, AlwaysNew> value;
};

// The kind of element placed, or the kind of track wanted.
using PlacementSubject = std::variant<ElementType, TrackType>;

struct PlacementRequest {
  PlacementTracks tracks;
  std::vector<PlacementTimeSpan> time_spans;
  PlacementStrategy strategy;
  PlacementSubject subject = TrackType::Video;
};

struct ExistingTrackOutcome {
  std::string track_id;
  std::size_t track_index = 0;
  TrackType track_type = TrackType::Video;
  // Present only when it differs from the requested start (the main track
  // keeps no leading gap).
  std::optional<Ticks> adjusted_start_time;
  friend bool operator==(const ExistingTrackOutcome&, const ExistingTrackOutcome&) = default;
};

struct NewTrackOutcome {
  std::size_t insert_index = 0;  // lane position, counted before the insertion
  TrackType track_type = TrackType::Video;
  std::optional<InsertPosition> insert_position;  // PreferIndex only
  friend bool operator==(const NewTrackOutcome&, const NewTrackOutcome&) = default;
};

using PlacementOutcome = std::variant<ExistingTrackOutcome, NewTrackOutcome>;

// The track kind an element kind is placed on: stickers and HTML/CSS go to
// graphic tracks, images to video tracks. Differs on purpose from
// editor_commands::insert_track_type (track_ops.h), which inserting and moving
// use and which sends stickers and HTML/CSS to text tracks.
[[nodiscard]] TrackType placement_track_type(ElementType type) noexcept;

// True when no (span, element) pair of the track collides; spans that only
// touch an element end to start do not collide. Sums saturate, so spans and
// elements at the ends of the tick range never overflow.
[[nodiscard]] bool track_is_free(const PlacementTrack& track, const std::vector<PlacementTimeSpan>& spans) noexcept;

[[nodiscard]] std::optional<PlacementOutcome> resolve_placement(const PlacementRequest& request);

}  // namespace zelvane::timeline_engine
