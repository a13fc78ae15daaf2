/*
 * Turns a JSON placement query into a PlacementRequest, lets resolve_placement answer it and
 * converts the outcome back. The parts are converted in a fixed order: overlay, main and audio
 * tracks, then subject, strategy and spans. The first unknown word ends the call with its message,
 * so a query with several bad words reports only the earliest, and nothing is resolved until all
 * parts are valid.
 */
#include "zelvane/timeline_engine/placement_args.h"

namespace zelvane::timeline_engine {

namespace {

// One unknown element word rejects the whole query, even on a track that the strategy would not
// have considered.
std::expected<PlacementTrack, std::string> track_view(const TimelineTrackJson& t) {
  const auto type = track_type_from_word(t.type);
  if (!type) return std::unexpected("unknown track type: " + t.type);
  PlacementTrack view;
  view.id = t.id;
  view.name = t.name;
  view.track_type = *type;
  view.elements.reserve(t.elements.size());
  for (const auto& e : t.elements) {
    const auto et = placement_element_type_from_word(e.type);
    if (!et) return std::unexpected("unknown element type: " + e.type);
    view.elements.push_back(PlacementElement{e.id, e.start_time, e.duration, *et});
  }
  return view;
}

// Tests the alternatives one by one; only the always-new and prefer-index strategies carry words
// that can be invalid.
std::expected<PlacementStrategy, std::string> strategy_from(const PlacementStrategyJson& s) {
  using J = PlacementStrategyJson;
  using P = PlacementStrategy;
  if (const auto* e = std::get_if<J::Explicit>(&s.value)) return P{P::Explicit{e->track_id}};
  if (std::holds_alternative<J::FirstAvailable>(s.value)) return P{P::FirstAvailable{}};
  if (const auto* a = std::get_if<J::AboveSource>(&s.value)) {
    return P{P::AboveSource{static_cast<std::size_t>(a->source_track_index)}};
  }
  if (const auto* n = std::get_if<J::AlwaysNew>(&s.value)) {
    if (n->position == "highest") return P{P::AlwaysNew{AlwaysNewPosition::Highest}};
    if (n->position == "default") return P{P::AlwaysNew{AlwaysNewPosition::Default}};
    return std::unexpected("invalid always-new position: " + n->position);
  }
  // Prefer-index is what remains after the tests above. An alternative added to the variant needs
  // its own test before this line, or std::get throws.
  const auto& p = std::get<J::PreferIndex>(s.value);
  P::PreferIndex out;
  out.track_index = static_cast<std::size_t>(p.track_index);
  out.create_new_track_only = p.create_new_track_only;
  if (p.hover_direction == "above") {
    out.hover_direction = HoverDirection::Above;
  } else if (p.hover_direction == "below") {
    out.hover_direction = HoverDirection::Below;
  } else {
    return std::unexpected("invalid hover direction: " + p.hover_direction);
  }
  // Other text is no error, unlike a bad hover direction: the field stays empty and prefer_index
  // goes by the hover side alone.
  if (p.vertical_drag_direction == "up") out.vertical_drag_direction = VerticalDragDirection::Up;
  if (p.vertical_drag_direction == "down") out.vertical_drag_direction = VerticalDragDirection::Down;
  return P{out};
}

}  // namespace

// Tracks know fewer words than elements: "image" and "sticker" are valid for an element but give
// nothing here.
std::optional<TrackType> track_type_from_word(std::string_view word) noexcept {
  if (word == "video") return TrackType::Video;
  if (word == "text") return TrackType::Text;
  if (word == "audio") return TrackType::Audio;
  if (word == "graphic") return TrackType::Graphic;
  if (word == "effect") return TrackType::Effect;
  return std::nullopt;
}

// Several words, such as "video", exist for both tracks and elements, so callers must choose the
// function by what the word describes.
std::optional<ElementType> placement_element_type_from_word(std::string_view word) noexcept {
  if (word == "video") return ElementType::Video;
  if (word == "image") return ElementType::Image;
  if (word == "audio") return ElementType::Audio;
  if (word == "text") return ElementType::Text;
  if (word == "sticker") return ElementType::Sticker;
  if (word == "graphic") return ElementType::Graphic;
  if (word == "htmlCss" || word == "html-css") return ElementType::HtmlCss;
  if (word == "effect") return ElementType::Effect;
  return std::nullopt;
}

// For example, a first-available query for an "audio" track, with one overlay, a video main track
// and no audio tracks, is answered with a new track at index 2, directly below main.
std::expected<PlacementAnswer, std::string> parse_placement_args(const PlacementArgsJson& args) {
  PlacementRequest request;
  request.tracks.overlay.reserve(args.tracks.overlay.size());
  for (const auto& t : args.tracks.overlay) {
    auto view = track_view(t);
    if (!view) return std::unexpected(std::move(view.error()));
    request.tracks.overlay.push_back(std::move(*view));
  }
  {
    auto view = track_view(args.tracks.main);
    if (!view) return std::unexpected(std::move(view.error()));
    request.tracks.main = std::move(*view);
  }
  request.tracks.audio.reserve(args.tracks.audio.size());
  for (const auto& t : args.tracks.audio) {
    auto view = track_view(t);
    if (!view) return std::unexpected(std::move(view.error()));
    request.tracks.audio.push_back(std::move(*view));
  }

  using SJ = PlacementSubjectJson;
  // An element type is mapped to a track kind later, in resolve_placement, while a track type is
  // used as given. The element "sticker" thus looks for a graphic track, but the track word
  // "sticker" is an error.
  if (const auto* e = std::get_if<SJ::Element>(&args.subject.value)) {
    const auto type = placement_element_type_from_word(e->element_type);
    if (!type) return std::unexpected("unknown element type: " + e->element_type);
    request.subject = *type;
  } else {
    const auto& w = std::get<SJ::Track>(args.subject.value).track_type;
    const auto type = track_type_from_word(w);
    if (!type) return std::unexpected("unknown track type: " + w);
    request.subject = *type;
  }

  auto strategy = strategy_from(args.strategy);
  if (!strategy) return std::unexpected(std::move(strategy.error()));
  request.strategy = std::move(*strategy);

  request.time_spans.reserve(args.time_spans.size());
  // The order of the spans matters: existing_track_outcome takes the requested start from the
  // first one.
  for (const auto& s : args.time_spans) {
    request.time_spans.push_back(PlacementTimeSpan{s.start_time, s.duration, s.exclude_element_id});
  }

  // Only the explicit strategy can come back empty, when no numbered lane has the given id or the
  // first that has it is of another kind. The other strategies end in a new track if nothing fits.
  const auto outcome = resolve_placement(request);
  if (!outcome) return std::unexpected(std::string("no compatible placement"));
  if (const auto* ex = std::get_if<ExistingTrackOutcome>(&*outcome)) {
    return PlacementAnswer{
        PlacementAnswer::ExistingTrack{ex->track_id, ex->track_index, ex->track_type, ex->adjusted_start_time}};
  }
  // NewTrackOutcome holds the kind before the position, the answer holds it last, so the fields
  // are passed by name and not in their stored order.
  const auto& nt = std::get<NewTrackOutcome>(*outcome);
  return PlacementAnswer{PlacementAnswer::NewTrack{nt.insert_index, nt.insert_position, nt.track_type}};
}

}  // namespace zelvane::timeline_engine
