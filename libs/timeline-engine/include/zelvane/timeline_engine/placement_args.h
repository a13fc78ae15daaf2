#pragma once
// The placement query of the interface: a light copy of a scene's tracks, the
// spans to place, a strategy and the kind of thing placed, all in JSON words.
// parse_placement_args validates every word, runs resolve_placement and turns
// the outcome back into words. Pure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zelvane/timeline_engine/placement.h"

namespace zelvane::timeline_engine {

struct TimelineElementJson {
  std::string id;
  std::string type;  // element word: video image audio text sticker graphic htmlCss html-css effect
  Ticks start_time = 0;
  Ticks duration = 0;
};

struct TimelineTrackJson {
  std::string id;
  std::string type;  // track word: video text audio graphic effect
  std::string name;
  std::vector<TimelineElementJson> elements;
};

struct SceneTracksJson {
  TimelineTrackJson main;
  std::vector<TimelineTrackJson> overlay;
  std::vector<TimelineTrackJson> audio;
};

struct PlacementTimeSpanJson {
  Ticks start_time = 0;
  Ticks duration = 0;
  std::optional<std::string> exclude_element_id;
};

struct PlacementStrategyJson {
  struct Explicit {
    std::string track_id;
  };
  struct FirstAvailable {};
  struct PreferIndex {
    std::uint64_t track_index = 0;
    std::string hover_direction;
    std::optional<std::string> vertical_drag_direction;
    bool create_new_track_only = false;
  };
  struct AboveSource {
    std::uint64_t source_track_index = 0;
  };
  struct AlwaysNew {
    std::string position;
  };
  std::variant<Explicit, FirstAvailable, PreferIndex, AboveSource, AlwaysNew> value;
};

// {elementType: word} or {trackType: word}.
struct PlacementSubjectJson {
  struct ElementTypeWord {
    std::string word;
  };
  struct TrackTypeWord {
    std::string word;
  };
  std::variant<ElementTypeWord, TrackTypeWord> value;
};

struct PlacementArgsJson {
  SceneTracksJson tracks;
  std::vector<PlacementTimeSpanJson> time_spans;
  PlacementStrategyJson strategy;
  PlacementSubjectJson subject;
};

struct ExistingTrackAnswer {
  std::string track_id;
  std::uint64_t track_index = 0;
  std::string track_type;  // track word
  std::optional<Ticks> adjusted_start_time;
  friend bool operator==(const ExistingTrackAnswer&, const ExistingTrackAnswer&) = default;
};

struct NewTrackAnswer {
  std::uint64_t insert_index = 0;
  std::string track_type;                      // track word
  std::optional<std::string> insert_position;  // "above" or "below"
  friend bool operator==(const NewTrackAnswer&, const NewTrackAnswer&) = default;
};

using PlacementAnswer = std::variant<ExistingTrackAnswer, NewTrackAnswer>;

// Track words "video", "text", "audio", "graphic", "effect" (exact).
[[nodiscard]] std::optional<TrackType> track_type_from_word(std::string_view word) noexcept;
[[nodiscard]] std::string_view track_type_word_lower(TrackType type) noexcept;
// Element words of the query; HTML/CSS is "htmlCss" or "html-css" here.
[[nodiscard]] std::optional<ElementType> placement_element_type_from_word(
    std::string_view word) noexcept;

// Messages: "unknown track type: " + word, "unknown element type: " + word,
// "invalid hover direction: " + text, "invalid always-new position: " + text,
// "no compatible placement". A vertical drag direction other than "up" or
// "down" counts as absent.
[[nodiscard]] std::expected<PlacementAnswer, std::string> parse_placement_args(
    const PlacementArgsJson& args);

}  // namespace zelvane::timeline_engine
