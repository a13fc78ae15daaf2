#pragma once
// The placement query's records: where a new element, or a new track, would land
// among a scene's tracks, without changing any project.
//
// PlacementArgsJson is read from the parsed "args" object; words inside it (track
// and element kinds, directions, positions) are plain text here and are checked by
// the placement engine. PlacementOutcome is the answer, written as compact JSON.
//
// Track indexes count through the overlay tracks, then the main track, then the
// audio tracks (with k overlay tracks the main track is k).
// Pure functions and plain values; safe on any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

class JsonView;
struct ReadContext;

struct TimelineElementJson {
  std::string id;
  std::string type;  // the engine's spelling: "htmlCss" / "html-css" for HTML/CSS
  std::int64_t start_time = 0;
  std::int64_t duration = 0;
  bool operator==(const TimelineElementJson&) const = default;
};

struct TimelineTrackJson {
  std::string id;
  std::string type;
  std::string name;
  std::vector<TimelineElementJson> elements;
  bool operator==(const TimelineTrackJson&) const = default;
};

struct SceneTracksJson {
  std::vector<TimelineTrackJson> overlay;
  TimelineTrackJson main;
  std::vector<TimelineTrackJson> audio;
  bool operator==(const SceneTracksJson&) const = default;
};

struct PlacementTimeSpanJson {
  std::int64_t start_time = 0;
  std::int64_t duration = 0;
  std::optional<std::string> exclude_element_id;  // left out of the overlap test
  bool operator==(const PlacementTimeSpanJson&) const = default;
};

// Tagged by "type" on the wire; snake_case field keys.
struct PlacementStrategyJson {
  struct Explicit {
    std::string track_id;
    bool operator==(const Explicit&) const = default;
  };
  struct FirstAvailable {
    bool operator==(const FirstAvailable&) const = default;
  };
  struct PreferIndex {
    std::uint64_t track_index = 0;
    std::string hover_direction;
    std::optional<std::string> vertical_drag_direction;
    bool create_new_track_only = false;
    bool operator==(const PreferIndex&) const = default;
  };
  struct AboveSource {
    std::uint64_t source_track_index = 0;
    bool operator==(const AboveSource&) const = default;
  };
  struct AlwaysNew {
    std::string position;
    bool operator==(const AlwaysNew&) const = default;
  };
  std::variant<Explicit, FirstAvailable, PreferIndex, AboveSource, AlwaysNew> value;
  bool operator==(const PlacementStrategyJson&) const = default;
};

// What is being placed: an element of a kind ("elementType") or a track of a
// kind ("trackType"), read from the top-level members of "args".
struct PlacementSubjectJson {
  struct Element {
    std::string element_type;
    bool operator==(const Element&) const = default;
  };
  struct Track {
    std::string track_type;
    bool operator==(const Track&) const = default;
  };
  std::variant<Element, Track> value;
  bool operator==(const PlacementSubjectJson&) const = default;
};

struct PlacementArgsJson {
  SceneTracksJson tracks;
  std::vector<PlacementTimeSpanJson> time_spans;
  PlacementStrategyJson strategy;
  PlacementSubjectJson subject;
  bool operator==(const PlacementArgsJson&) const = default;
};

enum class InsertPosition : std::uint8_t { Above, Below };
// "above", "below".
template <>
std::span<const std::string_view> enum_words<InsertPosition>();

// The answer, tagged by "kind": "existingTrack" or "newTrack".
struct PlacementOutcome {
  struct ExistingTrack {
    std::string track_id;
    std::uint64_t track_index = 0;
    TrackType track_type = TrackType::Video;
    std::optional<std::int64_t> adjusted_start_time;  // left out when none
    bool operator==(const ExistingTrack&) const = default;
  };
  struct NewTrack {
    std::uint64_t insert_index = 0;
    std::optional<InsertPosition> insert_position;  // written as null when none
    TrackType track_type = TrackType::Video;
    bool operator==(const NewTrack&) const = default;
  };
  std::variant<ExistingTrack, NewTrack> value;
  bool operator==(const PlacementOutcome&) const = default;
};

// Reads the value of "args" (consumed). Members are taken in key order, so a
// malformed "strategy" is reported before a missing "tracks".
[[nodiscard]] std::expected<PlacementArgsJson, std::string> placement_args_from_value(JsonValue value);
// The same reading as a codec of the reading engine, over a view of a parsed
// value or of an index of text (a routed command's argument).
struct PlacementArgsCodec {
  static bool read(PlacementArgsJson& out, const JsonView& src, ReadContext& ctx);
};

// {"kind":"existingTrack","track_id":..,"track_index":..,"track_type":..[,"adjusted_start_time":..]}
// or {"kind":"newTrack","insert_index":..,"insert_position":"above"|"below"|null,"track_type":..}.
[[nodiscard]] std::string placement_outcome_to_json(const PlacementOutcome& outcome);

}  // namespace zelvane::project_model
