#pragma once
// Readers and writers of the project document's records.
//
// Readers return the whole record or the message of the first failure (the
// exact texts of the reading rules; no prefix, no path). Three flavours behave
// alike in every respect:
//   *_from_value_ref(const JsonValue&)  reads a value the caller keeps;
//   *_from_value(JsonValue&&)           takes the value over;
//   *_from_content(const BufferedValue&) reads buffered content (buffered rules).
// The readers of optional side states give none for null. Writers return a
// JsonValue whose objects hold their keys in byte order; they never fail.
// Everything is pure and thread-safe on distinct inputs.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/records.h"

namespace zelvane::project_model {

template <class T>
using ReadResult = std::expected<T, std::string>;

// Project root and metadata.
[[nodiscard]] ReadResult<Project> project_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<Project> project_from_value(JsonValue&& value);
// Reads the project from JSON text (depth-limited) without a value tree: the
// same record and messages as parsing the text and reading the value.
[[nodiscard]] ReadResult<Project> project_from_json_text(std::string_view text);
// The same from value `node` of a tape already built over the text.
[[nodiscard]] ReadResult<Project> project_from_tape(const JsonTape& tape, JsonTape::Index node = JsonTape::root());
[[nodiscard]] ReadResult<ProjectMetadata> project_metadata_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<ProjectMetadata> project_metadata_from_value(JsonValue&& value);

// Side states (null gives none).
[[nodiscard]] ReadResult<std::optional<TimelineViewState>> timeline_view_state_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<MulticamProjectState>> multicam_state_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<ClipIntelligenceProjectState>> clip_intelligence_state_from_value_ref(
    const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<TimelineViewState>> timeline_view_state_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<std::optional<MulticamProjectState>> multicam_state_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<std::optional<ClipIntelligenceProjectState>> clip_intelligence_state_from_value(
    JsonValue&& value);

// Settings.
[[nodiscard]] ReadResult<ProjectSettings> project_settings_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<ProjectSettings> project_settings_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<FrameRate> frame_rate_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<FrameRate> frame_rate_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<CanvasSize> canvas_size_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<CanvasSize> canvas_size_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<Background> background_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<Background> background_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<Background> background_from_content(const BufferedValue& value);
// The body of one background variant (the background without its tag).
[[nodiscard]] ReadResult<Background::Color> background_color_from_content(const BufferedValue& body);
[[nodiscard]] ReadResult<Background::Blur> background_blur_from_content(const BufferedValue& body);
// A speed curve given directly (command payloads): null gives none.
[[nodiscard]] ReadResult<std::optional<std::vector<SpeedRampPoint>>> speed_ramp_points_from_value(JsonValue&& value);

// Reads a FrameRate from JSON text that holds just that value, seeing repeated
// keys ("duplicate field `numerator`"). Every message ends with " at line L
// column C" (1-based; the last character read), counted from `first_line` and
// `first_column`, the position of the text inside a larger document.
[[nodiscard]] ReadResult<FrameRate> frame_rate_from_json(std::string_view text, std::size_t first_line = 1,
                                                         std::size_t first_column = 1);

// Scenes, lanes, bookmarks, tracks.
[[nodiscard]] ReadResult<std::vector<Scene>> scenes_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::vector<Scene>> scenes_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<SceneTracks> scene_tracks_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<SceneTracks> scene_tracks_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<std::vector<Bookmark>> bookmarks_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::vector<Bookmark>> bookmarks_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<std::vector<Track>> tracks_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<std::vector<Track>> tracks_from_value(JsonValue&& value);
[[nodiscard]] ReadResult<Track> track_from_value_ref(const JsonValue& value);
[[nodiscard]] ReadResult<Track> track_from_value(JsonValue&& value);

// Elements and their parts, from buffered content (a JsonValue converts with
// BufferedValue::from_json; reading a JsonValue in buffered mode gives the same).
[[nodiscard]] ReadResult<TimelineElement> deserialize_timeline_element(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<TimelineElement>> timeline_elements_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<VisualElement> visual_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<AudioElement> audio_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<TextElement> text_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<StickerElement> sticker_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<GraphicElement> graphic_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<HtmlCssElement> html_css_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<EffectElement> effect_element_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<EffectInstance>> effect_instances_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<TransitionInstance>> transition_instances_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<EffectTiming> effect_timing_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<RetimeConfig> retime_config_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<SpeedRampPoint>> speed_ramp_points_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<SpeedRampEase> speed_ramp_ease_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<ElementAnimations> element_animations_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<ScalarAnimationKey>> animation_keys_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<CurveHandle> curve_handle_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::vector<ElementMask>> element_masks_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<TrackMatteConfig> track_matte_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<DropShadow> drop_shadow_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<DifferenceKey> difference_key_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<ProjectSettings> project_settings_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<FrameRate> frame_rate_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<CanvasSize> canvas_size_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_content(const BufferedValue& value);

// Tags and enumeration words.
[[nodiscard]] ReadResult<ElementType> element_type_tag_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<BackgroundType> background_type_tag_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<TrackMatteMode> matte_mode_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<ElementSourceType> element_source_type_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<EffectPlacement> effect_placement_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<TransitionDirection> transition_direction_from_content(const BufferedValue& value);
[[nodiscard]] ReadResult<ElementType> element_type_tag_from_str(std::string_view word);
[[nodiscard]] ReadResult<TrackType> track_type_tag_from_str(std::string_view word);
[[nodiscard]] ReadResult<CanvasSizeMode> canvas_size_mode_from_str(std::string_view word);
[[nodiscard]] ReadResult<BackgroundType> background_type_tag_from_str(std::string_view word);
[[nodiscard]] ReadResult<TrackMatteMode> matte_mode_from_str(std::string_view word);
[[nodiscard]] ReadResult<ElementSourceType> element_source_type_from_str(std::string_view word);
[[nodiscard]] ReadResult<EffectPlacement> effect_placement_from_str(std::string_view word);
[[nodiscard]] ReadResult<TransitionDirection> transition_direction_from_str(std::string_view word);
// Byte-string keys: in the message each malformed part of the bytes (a maximal
// subpart, base/utf8.h) shows as one U+FFFD.
[[nodiscard]] ReadResult<ElementType> element_type_tag_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<TrackType> track_type_tag_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<CanvasSizeMode> canvas_size_mode_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<BackgroundType> background_type_tag_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<TrackMatteMode> matte_mode_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<ElementSourceType> element_source_type_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<EffectPlacement> effect_placement_from_bytes(std::string_view bytes);
[[nodiscard]] ReadResult<TransitionDirection> transition_direction_from_bytes(std::string_view bytes);

// ---------------------------------------------------------------------------
// Writers. Every record becomes a JSON object (never an array) whose keys come
// out in byte order, the "type" tag among them; optional members that are none
// are left out (never null), defaulted members are always written except an
// empty `masks`; ticks and counts are integers (non-negative ones unsigned),
// floats stay floats (2.0) and a float that is not finite is written as null;
// params, prep, multicam groups and clip-intelligence entries keep their
// number kinds. Writers read their record by reference and cannot fail.

[[nodiscard]] JsonValue project_to_value(const Project& project);
// The same project as compact JSON text, written straight from the records:
// equal to write_json_text(project_to_value(project)).
// `expected_size`, when known (the size of the text the project was read
// from), is reserved up front so that the text is not copied as it grows.
[[nodiscard]] std::string project_to_json_text(const Project& project, std::size_t expected_size = 0);
// The same text, refused when a float that is not finite stands where reading
// the text back would refuse its null: the message is the one that reading
// gives ("invalid type: null, expected f64"). A non-finite float where null
// reads back as none (an optional float, a params value) is written as null.
[[nodiscard]] ReadResult<std::string> project_to_checked_json_text(const Project& project,
                                                                   std::size_t expected_size = 0);
// One scene, or the settings, as the compact text that the project's text
// holds for them.
[[nodiscard]] std::string scene_to_json_text(const Scene& scene);
[[nodiscard]] std::string project_settings_to_json_text(const ProjectSettings& settings);
[[nodiscard]] JsonValue project_metadata_to_value(const ProjectMetadata& metadata);
[[nodiscard]] JsonValue project_settings_to_value(const ProjectSettings& settings);
[[nodiscard]] JsonValue frame_rate_to_value(const FrameRate& fps);
[[nodiscard]] JsonValue canvas_size_to_value(const CanvasSize& size);
[[nodiscard]] JsonValue background_to_value(const Background& background);
[[nodiscard]] JsonValue scenes_to_value(const std::vector<Scene>& scenes);
[[nodiscard]] JsonValue scene_to_value(const Scene& scene);
[[nodiscard]] JsonValue scene_tracks_to_value(const SceneTracks& tracks);
[[nodiscard]] JsonValue bookmarks_to_value(const std::vector<Bookmark>& bookmarks);
[[nodiscard]] JsonValue track_to_value(const Track& track);
[[nodiscard]] JsonValue tracks_to_value(const std::vector<Track>& tracks);
// One element as its object, "type" included.
[[nodiscard]] JsonValue timeline_element_to_value(const TimelineElement& element);
// A video or image body with its tag word.
[[nodiscard]] JsonValue visual_element_to_value(const VisualElement& body, ElementType tag);
[[nodiscard]] JsonValue retime_config_to_value(const RetimeConfig& retime);
[[nodiscard]] JsonValue element_animations_to_value(const ElementAnimations& animations);
[[nodiscard]] JsonValue curve_handle_to_value(const CurveHandle& handle);
[[nodiscard]] JsonValue effect_instances_to_value(const std::vector<EffectInstance>& effects);
[[nodiscard]] JsonValue transition_instances_to_value(const std::vector<TransitionInstance>& transitions);
[[nodiscard]] JsonValue element_masks_to_value(const std::vector<ElementMask>& masks);
[[nodiscard]] JsonValue track_matte_to_value(const TrackMatteConfig& matte);
[[nodiscard]] JsonValue drop_shadow_to_value(const DropShadow& shadow);
[[nodiscard]] JsonValue difference_key_to_value(const DifferenceKey& key);
[[nodiscard]] JsonValue params_to_value(const ParamMap& params);
[[nodiscard]] JsonValue timeline_view_state_value(const TimelineViewState& state);
[[nodiscard]] JsonValue multicam_state_value(const MulticamProjectState& state);
[[nodiscard]] JsonValue clip_intelligence_state_value(const ClipIntelligenceProjectState& state);

// Member writers: each adds one member to `object` (which must be an object or
// null). The *_field_to_value writers given none add the member as null; the
// callers that build documents call them only when the member is present.
void track_elements_field_to_value(JsonValue& object, const std::vector<TimelineElement>& elements);
void track_list_field_to_value(JsonValue& object, std::string_view key, const std::vector<Track>& tracks);
void track_lane_field_to_value(JsonValue& object, std::string_view key,
                               const std::optional<std::vector<Track>>& tracks);
void canvas_size_field_to_value(JsonValue& object, std::string_view key, const std::optional<CanvasSize>& size);
void json_value_field_to_value(JsonValue& object, std::string_view key, const std::optional<JsonBox>& value);
void params_field_to_value(JsonValue& object, std::string_view key, const ParamMap& params);
void element_masks_field_to_value(JsonValue& object, const std::vector<ElementMask>& masks);
void element_source_type_field_to_value(JsonValue& object, ElementSourceType source_type);
void state_version_field_to_value(JsonValue& object, std::uint32_t state_version);
void quorval_project_id_field_to_value(JsonValue& object, std::uint64_t project_id);
void effects_field_to_value(JsonValue& object, const std::vector<EffectInstance>& effects);
void transitions_field_to_value(JsonValue& object, const std::vector<TransitionInstance>& transitions);
void drop_shadow_field_to_value(JsonValue& object, const DropShadow& shadow);
void retime_field_to_value(JsonValue& object, const RetimeConfig& retime);
void difference_key_field_to_value(JsonValue& object, const DifferenceKey& key);
void matte_field_to_value(JsonValue& object, const TrackMatteConfig& matte);
void animations_field_to_value(JsonValue& object, const ElementAnimations& animations);
void curve_handle_field_to_value(JsonValue& object, std::string_view key, const CurveHandle& handle);
// The project's optional states under "timelineViewState", "multicam", "clipIntelligence".
void timeline_view_state_to_value(JsonValue& project_object, const std::optional<TimelineViewState>& state);
void multicam_state_to_value(JsonValue& project_object, const std::optional<MulticamProjectState>& state);
void clip_intelligence_state_to_value(JsonValue& project_object,
                                      const std::optional<ClipIntelligenceProjectState>& state);

}  // namespace zelvane::project_model
