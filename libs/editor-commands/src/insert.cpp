/*
 * Puts new elements into a scene's tracks. The two command functions build an element from their
 * parameters and hand it to insert_element, which turns the placement into a request for
 * te::resolve_placement and applies the answer: a new track holding the element, or one more entry
 * in an existing track. insert_element works on a copy of the tracks, and the commands assign that
 * copy back only on success, so a failed insert leaves the scene unchanged. The element's id comes
 * from the caller, a new track's id from the IdSource.
 */
#include "zelvane/editor_commands/insert.h"

#include <algorithm>

#include "zelvane/base/check.h"
#include "zelvane/base/utf8.h"
#include "zelvane/editor_commands/track_ops.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;
using project_model::InsertPlacement;

namespace {

// In ticks; applies when the request gives no duration.
constexpr Ticks kDefaultInsertDuration = 5'000'000;

// The enum's numeric value is the array index, so the order of kNames must follow TrackType. A
// value beyond the five names fails the check instead of reading past the array.
std::string_view new_track_name(TrackType t) {
  static constexpr std::string_view kNames[] = {"Video track", "Text track", "Audio track", "Graphic track",
                                                "Effect track"};
  const auto index = static_cast<std::size_t>(t);
  ZELVANE_CHECK(index < std::size(kNames));
  return kNames[index];
}

// Explicit names a track by id and carries no track type, so it yields nullopt and the caller has
// to handle that case.
std::optional<TrackType> placement_track_type(const InsertPlacement& p) {
  if (const auto* a = std::get_if<InsertPlacement::Auto>(&p.mode)) return a->track_type;
  if (const auto* f = std::get_if<InsertPlacement::FirstAvailable>(&p.mode)) return f->track_type;
  if (const auto* i = std::get_if<InsertPlacement::PreferIndex>(&p.mode)) return i->track_type;
  return std::nullopt;
}

VisualElement new_visual_element(std::string id, std::string name, Ticks start, Ticks duration,
                                 std::optional<std::string> media_id) {
  VisualElement v;
  v.id = std::move(id);
  v.name = std::move(name);
  v.start_time = start;
  v.duration = duration;
  v.media_id = std::move(media_id);
  return v;
}

}  // namespace

// Reduces a track to what the resolver is given: ids, names, types and time ranges. Other element
// data is left out, so placement cannot depend on it.
te::PlacementTrack track_view_from_track(const Track& track) {
  te::PlacementTrack view;
  view.id = track.id;
  view.name = track.name;
  view.track_type = track.type;
  view.elements.reserve(track.elements.size());
  for (const auto& e : track.elements) {
    view.elements.push_back(te::PlacementElement{e.id(), e.start_time(), e.duration(), e.type});
  }
  return view;
}

// Both arguments are taken by value so that callers can move them in. The element is appended
// before a stable sort, so it lands after those with the same start: adding 10 to starts 0, 10, 20
// gives 0, 10, the new 10, 20.
Track track_with_element(Track track, TimelineElement element) {
  track.elements.push_back(std::move(element));
  std::stable_sort(track.elements.begin(), track.elements.end(),
                   [](const auto& a, const auto& b) { return a.start_time() < b.start_time(); });
  return track;
}

// Returns changed copies of the tracks plus the id of the track that received the element; the
// caller's tracks stay as they are. The element itself is consumed.
std::expected<InsertOutcome, std::string> insert_element(const SceneTracks& tracks, const InsertPlacement& placement,
                                                         TimelineElement element, te::IdSource& ids) {
  const auto wanted = placement_track_type(placement);
  // Checked only when the placement names a track type. An Explicit placement skips this, and its
  // request carries the element type as subject instead of a track type.
  if (wanted && insert_track_type(element.type) != *wanted) {
    return std::unexpected(std::string(element_type_word(element.type)) + " elements cannot be placed on " +
                           std::string(track_type_word(*wanted)) + " tracks");
  }

  te::PlacementRequest request;
  for (const auto& t : tracks.overlay) request.tracks.overlay.push_back(track_view_from_track(t));
  request.tracks.main = track_view_from_track(tracks.main);
  for (const auto& t : tracks.audio) request.tracks.audio.push_back(track_view_from_track(t));
  // One span is requested, since a single element is placed per call.
  request.time_spans.push_back(te::PlacementTimeSpan{element.start_time(), element.duration(), std::nullopt});
  if (wanted) {
    request.subject = *wanted;
  } else {
    request.subject = element.type;
  }

  using PS = te::PlacementStrategy;
  std::optional<std::uint64_t> auto_index;
  if (const auto* e = std::get_if<InsertPlacement::Explicit>(&placement.mode)) {
    request.strategy.value = PS::Explicit{e->track_id};
  } else if (const auto* a = std::get_if<InsertPlacement::Auto>(&placement.mode)) {
    request.strategy.value = PS::FirstAvailable{};
    // Kept aside because FirstAvailable has no field for it. It matters only if the resolver
    // answers with a new track; when an existing track is found, the index is ignored.
    auto_index = a->insert_index;
  } else if (std::holds_alternative<InsertPlacement::FirstAvailable>(placement.mode)) {
    request.strategy.value = PS::FirstAvailable{};
  } else {
    const auto& pi = std::get<InsertPlacement::PreferIndex>(placement.mode);
    PS::PreferIndex s;
    // The index arrives as 64 bits, so it is capped before the cast; where size_t is narrower, a
    // large index would otherwise wrap to a small one.
    s.track_index = static_cast<std::size_t>(std::min<std::uint64_t>(pi.track_index, SIZE_MAX));
    s.create_new_track_only = pi.create_new_track_only;
    if (pi.hover_direction == "above") {
      s.hover_direction = te::HoverDirection::Above;
    } else if (pi.hover_direction == "below") {
      s.hover_direction = te::HoverDirection::Below;
    } else {
      // Directions arrive as strings and are matched exactly. An unknown one is an error rather
      // than a default, while a missing vertical drag direction is allowed and stays unset.
      return std::unexpected("invalid hover direction: " + pi.hover_direction);
    }
    if (pi.vertical_drag_direction) {
      if (*pi.vertical_drag_direction == "up") {
        s.vertical_drag_direction = te::VerticalDragDirection::Up;
      } else if (*pi.vertical_drag_direction == "down") {
        s.vertical_drag_direction = te::VerticalDragDirection::Down;
      } else {
        return std::unexpected("invalid vertical drag direction: " + *pi.vertical_drag_direction);
      }
    }
    request.strategy.value = s;
  }

  const auto outcome = te::resolve_placement(request);
  if (!outcome) return std::unexpected(std::string("no compatible placement"));

  if (const auto* nt = std::get_if<te::NewTrackOutcome>(&*outcome)) {
    // A caller's insert index overrides the position the resolver suggests. insert_track caps it
    // to the list, so an index past the end is accepted.
    const std::size_t position =
        auto_index ? static_cast<std::size_t>(std::min<std::uint64_t>(*auto_index, SIZE_MAX)) : nt->insert_index;
    Track fresh;
    fresh.type = nt->track_type;
    fresh.id = ids.new_id();
    fresh.name = std::string(new_track_name(nt->track_type));
    fresh.elements.push_back(std::move(element));
    // The id is copied into the outcome here, before fresh is moved away on the next line.
    InsertOutcome out{tracks, fresh.id};
    insert_track(out.tracks, position, std::move(fresh));
    return out;
  }
  const auto& ex = std::get<te::ExistingTrackOutcome>(*outcome);
  // The resolver may shift the start. This has to happen before the element joins the track,
  // because track_with_element sorts by start time.
  if (ex.adjusted_start_time) element.start_time() = *ex.adjusted_start_time;
  InsertOutcome out{tracks, ex.track_id};
  // The pointer must aim into out.tracks, the copy being returned, not into the const input. Main
  // is tried first, then overlay, then audio, and the first matching id wins.
  Track* target = nullptr;
  if (out.tracks.main.id == ex.track_id) {
    target = &out.tracks.main;
  } else {
    for (auto* list : {&out.tracks.overlay, &out.tracks.audio}) {
      for (auto& t : *list) {
        if (target == nullptr && t.id == ex.track_id) target = &t;
      }
    }
  }
  if (!target) return std::unexpected(track_not_found(ex.track_id));
  *target = track_with_element(std::move(*target), std::move(element));
  return out;
}

// Checks the fields that a type depends on, then fills in id, name, start and duration. The name
// is the type's word, and the start time is taken as given.
std::expected<TimelineElement, std::string> build_inserted_element(const project_model::CreateTimelineElement& create,
                                                                   std::string id) {
  const ElementType type = create.type;
  if ((type == ElementType::Video || type == ElementType::Image || type == ElementType::Audio) && !create.media_id) {
    return std::unexpected(std::string("element requires mediaId"));
  }
  // This check is what makes the dereference of effect_type in the Effect case below valid.
  if (type == ElementType::Effect && !create.effect_type) {
    return std::unexpected(std::string("effect element must have effectType"));
  }
  std::string name(element_type_word(type));
  const Ticks start = create.start_time;
  const Ticks duration = create.duration.value_or(kDefaultInsertDuration);
  switch (type) {
    case ElementType::Video:
    case ElementType::Audio:
    case ElementType::Sticker:
    case ElementType::Graphic:
      return TimelineElement{ElementType::Video,
                             new_visual_element(std::move(id), std::move(name), start, duration, create.media_id)};
    case ElementType::Image:
      return TimelineElement{ElementType::Image,
                             new_visual_element(std::move(id), std::move(name), start, duration, create.media_id)};
    case ElementType::Text: {
      project_model::TextElement t;
      t.id = std::move(id);
      t.name = std::move(name);
      t.start_time = start;
      t.duration = duration;
      return TimelineElement{ElementType::Text, std::move(t)};
    }
    case ElementType::HtmlCss: {
      project_model::HtmlCssElement h;
      h.id = std::move(id);
      h.name = std::move(name);
      h.start_time = start;
      h.duration = duration;
      return TimelineElement{ElementType::HtmlCss, std::move(h)};
    }
    case ElementType::Effect: {
      project_model::EffectElement fx;
      fx.id = std::move(id);
      fx.name = std::move(name);
      fx.start_time = start;
      fx.duration = duration;
      fx.effect_type = *create.effect_type;
      return TimelineElement{ElementType::Effect, std::move(fx)};
    }
  }
  return std::unexpected(std::string("element requires mediaId"));
}

// Builds first and places second, so invalid parameters are reported before any track id is drawn.
CommandResult execute_insert_element(SceneTracks& lanes, const project_model::InsertElementParams& p,
                                     std::string element_id, te::IdSource& ids) {
  auto element = build_inserted_element(p.element, std::move(element_id));
  if (!element) return std::unexpected(std::move(element.error()));
  // Copied now, because the element is moved into insert_element and the id is still needed for
  // the selection.
  const std::string id = element->id();
  auto out = insert_element(lanes, p.placement, std::move(*element), ids);
  if (!out) return std::unexpected(std::move(out.error()));
  lanes = std::move(out->tracks);
  return select_element(std::move(out->track_id), id);
}

// Builds its text element directly instead of through build_inserted_element, as it also has
// content and style to store.
CommandResult execute_add_text(SceneTracks& lanes, const project_model::AddTextParams& p, std::string element_id,
                               te::IdSource& ids) {
  // Trimming serves this test only; the content is stored below with its surrounding white space.
  if (base::trim_white_space(p.content).empty()) {
    return std::unexpected(std::string("content is required"));
  }
  project_model::TextElement t;
  t.id = std::move(element_id);
  t.name = "Text";
  t.start_time = p.start_time;
  t.duration = p.duration;
  for (const auto& [key, value] : p.style) t.params[key] = value;
  // Written after the style entries, so a style key named "content" cannot replace the real text.
  t.params["content"] = project_model::JsonValue(p.content);
  InsertPlacement placement;
  if (p.track_id) {
    placement.mode = InsertPlacement::Explicit{*p.track_id};
  } else {
    // Without a track id, the request asks for any text track that fits, and insert_element
    // creates one if the resolver says so.
    placement.mode = InsertPlacement::FirstAvailable{TrackType::Text};
  }
  const std::string id = t.id;
  auto out = insert_element(lanes, placement, TimelineElement{ElementType::Text, std::move(t)}, ids);
  if (!out) return std::unexpected(std::move(out.error()));
  lanes = std::move(out->tracks);
  return select_element(std::move(out->track_id), id);
}

}  // namespace zelvane::editor_commands
