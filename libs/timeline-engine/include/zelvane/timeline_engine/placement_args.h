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

#include "zelvane/project_model/placement_query.h"
#include "zelvane/timeline_engine/placement.h"

namespace zelvane::timeline_engine {

using project_model::PlacementArgsJson;
using project_model::PlacementStrategyJson;
using project_model::PlacementSubjectJson;
using project_model::PlacementTimeSpanJson;
using project_model::SceneTracksJson;
using project_model::TimelineElementJson;
using project_model::TimelineTrackJson;

// The query's answer: the outcome with the chosen track's kind (written as its
// word by the project model's writer).
using PlacementAnswer = project_model::PlacementOutcome;

// Track words "video", "text", "audio", "graphic", "effect" (exact).
[[nodiscard]] std::optional<TrackType> track_type_from_word(std::string_view word) noexcept;
// Element words of the query; HTML/CSS is "htmlCss" or "html-css" here.
[[nodiscard]] std::optional<ElementType> placement_element_type_from_word(std::string_view word) noexcept;

// Messages: "unknown track type: " + word, "unknown element type: " + word,
// "invalid hover direction: " + text, "invalid always-new position: " + text,
// "no compatible placement". A vertical drag direction other than "up" or
// "down" counts as absent.
[[nodiscard]] std::expected<PlacementAnswer, std::string> parse_placement_args(const PlacementArgsJson& args);

}  // namespace zelvane::timeline_engine
