#pragma once
// Element access and copying shared by every element edit.
//
// An element edit looks its target up (find_target_element), runs every check,
// then rewrites every element with the target id in every track with the
// target track id, visiting tracks in rebuild order. Records are plain values,
// so "copy the lanes, edit the copy, put it in place" is done by editing the
// scene's lanes in place once the checks have passed: a failed command never
// reaches an edit. An edited element always keeps its variant (an image stays
// an image).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/project_model/records.h"
#include "zelvane/timeline_engine/scene_lanes.h"

namespace zelvane::editor_commands {

using project_model::ElementType;
using project_model::SceneTracks;
using project_model::Ticks;
using project_model::TimelineElement;
using project_model::Track;
using project_model::TrackType;
using project_model::VisualElement;
using timeline_engine::find_scene_track;
using timeline_engine::find_target_element;

// "element not found: <element> on <track>".
[[nodiscard]] std::string element_not_found(std::string_view element_id, std::string_view track_id);
// "track not found: <track>".
[[nodiscard]] std::string track_not_found(std::string_view track_id);

[[nodiscard]] const std::string& element_id(const TimelineElement& e);
[[nodiscard]] std::string& element_name(TimelineElement& e);
[[nodiscard]] TimelineElement with_element_name(TimelineElement e, std::string name);

// The VisualElement of a video or image element, else null.
[[nodiscard]] VisualElement* visual_body(TimelineElement& e);
[[nodiscard]] const VisualElement* visual_body(const TimelineElement& e);

// Video, image, audio, sticker, graphic and htmlcss elements have trims.
[[nodiscard]] bool is_trimmable(const TimelineElement& e);
// {trimStart, trimEnd} of a trimmable element, else {0, 0}.
[[nodiscard]] std::pair<Ticks, Ticks> element_trims(const TimelineElement& e);
// Sets both trims of a trimmable element; does nothing for text and effect.
void set_element_trims(TimelineElement& e, Ticks trim_start, Ticks trim_end);

// The retime setting of video, image and audio elements.
[[nodiscard]] const std::optional<project_model::RetimeConfig>* element_retime(const TimelineElement& e);
[[nodiscard]] std::optional<project_model::RetimeConfig>* element_retime(TimelineElement& e);

// A track of the same kind, id, name and flags holding `elements`.
[[nodiscard]] Track track_with_elements(const Track& track, std::vector<TimelineElement> elements);

// Video and image: the `muted` field, with the names' clip-flag tokens
// stripped. Other kinds: the "muted" name token.
void set_element_muted(TimelineElement& e, bool muted);

// Applies `edit` to every element with `element_id` in every track with
// `track_id`, tracks in rebuild order (overlay, main, audio, graphic, effect).
template <class Fn>
void edit_target(SceneTracks& lanes, std::string_view track_id, std::string_view element_id, Fn&& edit) {
  timeline_engine::for_each_track_rebuild_order(lanes, [&](Track& t) {
    if (t.id != track_id) return;
    for (auto& e : t.elements) {
      if (e.id() == element_id) edit(e);
    }
  });
}

// Applies `edit` to every track with `track_id`.
template <class Fn>
void edit_tracks(SceneTracks& lanes, std::string_view track_id, Fn&& edit) {
  timeline_engine::for_each_track_rebuild_order(lanes, [&](Track& t) {
    if (t.id == track_id) edit(t);
  });
}

// Display words: "Video", "Image", "Audio", "Text", "Sticker", "Graphic",
// "HtmlCss", "Effect"; tracks "Video", "Text", "Audio", "Graphic", "Effect".
[[nodiscard]] std::string_view element_type_word(ElementType type);
[[nodiscard]] std::string_view track_type_word(TrackType type);

}  // namespace zelvane::editor_commands
