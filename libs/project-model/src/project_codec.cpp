/*
 * Offers named entry points that read project types from JSON values, JSON text, a tape, buffered
 * values, and single words. The public functions mostly just choose a target type and a route, and
 * the private templates at the top hold the shared steps. The ending of a name tells the route:
 * value_ref borrows the tree, value takes it over, content reads a BufferedValue, and str or bytes
 * look up one word of an enum. Results come back as a ReadResult, which holds either the value or
 * the error.
 */
#include "zelvane/project_model/project_codec.h"

#include "zelvane/base/utf8.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {

namespace {

// Route for a borrowed tree: the const reference leaves the caller's value as it was.
template <class T>
ReadResult<T> direct(const JsonValue& value) {
  return read_value<T>(value);
}

// Makes the same call as direct; the argument's type selects the read_value overload for buffered
// input.
template <class T>
ReadResult<T> buffered(const BufferedValue& value) {
  return read_value<T>(value);
}

template <class E>
ReadResult<E> word(std::string_view text) {
  // A new context for each call, so no error text carries over from an earlier lookup. It ends
  // with this function, which is why the error is moved out.
  ReadContext ctx;
  std::size_t index = 0;
  if (!lookup_word(text, enum_words<E>(), index, ctx)) return std::unexpected(std::move(ctx.error));
  // The position in the word list becomes the enumerator. enum_words must therefore list the words
  // in the order of the enumerators, counting from zero; changing one order alone would return a
  // wrong value without an error.
  return static_cast<E>(index);
}

// Takes bytes that may not be valid UTF-8. The raw bytes are looked up first, so an accepted word
// needs no conversion.
template <class E>
ReadResult<E> word_bytes(std::string_view bytes) {
  auto r = word<E>(bytes);
  if (r) return r;
  // The error from word is dropped and built again from repaired text, so the message itself is
  // valid UTF-8: a stray 0xff byte shows up as U+FFFD. The repair comes before
  // unknown_variant_message shortens the word, so the length limit applies to the repaired form.
  return std::unexpected(
      unknown_variant_message(base::lossy_utf8(bytes, base::Utf8Replacement::maximal_subpart), enum_words<E>()));
}

template <class E>
ReadResult<E> tag_content(const BufferedValue& value) {
  ReadContext ctx;
  // Has to be set before read_tag gets the context, since it marks the input as buffered. The
  // lookup in word leaves it at its default.
  ctx.buffered = true;
  std::size_t index = 0;
  if (!read_tag(enum_words<E>(), BufferedView(value), index, ctx)) return std::unexpected(std::move(ctx.error));
  // Relies on the same match between word list and enumerators as word does.
  return static_cast<E>(index);
}

}  // namespace

ReadResult<Project> project_from_value_ref(const JsonValue& value) { return direct<Project>(value); }
// The caller hands over its tree and should not count on its contents afterwards, whether or not
// the read succeeds.
ReadResult<Project> project_from_value(JsonValue&& value) { return read_value_taking<Project>(std::move(value)); }
ReadResult<Project> project_from_json_text(std::string_view text) {
  // Text is read through a tape and not through a JsonValue tree. If the tape cannot be built, its
  // error is passed on as the result and no project is read.
  auto tape = JsonTape::build(text);
  if (!tape) return std::unexpected(std::move(tape.error()));
  // Leaves out the node, so the default from the declaration applies. The tape is local and ends
  // when this function returns.
  return project_from_tape(*tape);
}
// The node selects the place in the tape where reading starts, so a caller with a larger document
// can read a project inside it without building another tape.
ReadResult<Project> project_from_tape(const JsonTape& tape, JsonTape::Index node) {
  return read_value<Project>(tape, node);
}
ReadResult<ProjectMetadata> project_metadata_from_value_ref(const JsonValue& value) {
  return direct<ProjectMetadata>(value);
}
ReadResult<ProjectMetadata> project_metadata_from_value(JsonValue&& value) {
  return read_value_taking<ProjectMetadata>(std::move(value));
}

// The nested types keep two outcomes apart: an error means the read failed, while an empty
// optional is a successful read that found no state. The multicam and clip intelligence readers
// work the same way.
ReadResult<std::optional<TimelineViewState>> timeline_view_state_from_value_ref(const JsonValue& value) {
  return direct<std::optional<TimelineViewState>>(value);
}
ReadResult<std::optional<MulticamProjectState>> multicam_state_from_value_ref(const JsonValue& value) {
  return direct<std::optional<MulticamProjectState>>(value);
}
ReadResult<std::optional<ClipIntelligenceProjectState>> clip_intelligence_state_from_value_ref(const JsonValue& value) {
  return direct<std::optional<ClipIntelligenceProjectState>>(value);
}

// The taking forms return the same types as the borrowing ones above, so a caller can switch
// between them by giving up its value.
ReadResult<std::optional<TimelineViewState>> timeline_view_state_from_value(JsonValue&& value) {
  return read_value_taking<std::optional<TimelineViewState>>(std::move(value));
}
ReadResult<std::optional<MulticamProjectState>> multicam_state_from_value(JsonValue&& value) {
  return read_value_taking<std::optional<MulticamProjectState>>(std::move(value));
}
ReadResult<std::optional<ClipIntelligenceProjectState>> clip_intelligence_state_from_value(JsonValue&& value) {
  return read_value_taking<std::optional<ClipIntelligenceProjectState>>(std::move(value));
}

ReadResult<ProjectSettings> project_settings_from_value_ref(const JsonValue& value) {
  return direct<ProjectSettings>(value);
}
ReadResult<ProjectSettings> project_settings_from_value(JsonValue&& value) {
  return read_value_taking<ProjectSettings>(std::move(value));
}
ReadResult<FrameRate> frame_rate_from_value_ref(const JsonValue& value) { return direct<FrameRate>(value); }
ReadResult<FrameRate> frame_rate_from_value(JsonValue&& value) {
  return read_value_taking<FrameRate>(std::move(value));
}
ReadResult<CanvasSize> canvas_size_from_value_ref(const JsonValue& value) { return direct<CanvasSize>(value); }
ReadResult<CanvasSize> canvas_size_from_value(JsonValue&& value) {
  return read_value_taking<CanvasSize>(std::move(value));
}
// An empty optional counts as success here too, so test the result first and the optional second.
ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_value_ref(const JsonValue& value) {
  return direct<std::optional<CanvasSizeMode>>(value);
}
ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_value(JsonValue&& value) {
  return read_value_taking<std::optional<CanvasSizeMode>>(std::move(value));
}
ReadResult<Background> background_from_value_ref(const JsonValue& value) { return direct<Background>(value); }
ReadResult<Background> background_from_value(JsonValue&& value) {
  return read_value_taking<Background>(std::move(value));
}
ReadResult<Background> background_from_content(const BufferedValue& value) { return buffered<Background>(value); }
// The list is optional in this form, whereas speed_ramp_points_from_content returns a plain vector
// and has no way to report an absent list.
ReadResult<std::optional<std::vector<SpeedRampPoint>>> speed_ramp_points_from_value(JsonValue&& value) {
  return read_value_taking<std::optional<std::vector<SpeedRampPoint>>>(std::move(value));
}

// A list is returned whole or not at all: an error takes the place of the vector, so no partly
// read scenes reach the caller.
ReadResult<std::vector<Scene>> scenes_from_value_ref(const JsonValue& value) {
  return direct<std::vector<Scene>>(value);
}
ReadResult<std::vector<Scene>> scenes_from_value(JsonValue&& value) {
  return read_value_taking<std::vector<Scene>>(std::move(value));
}
ReadResult<SceneTracks> scene_tracks_from_value_ref(const JsonValue& value) { return direct<SceneTracks>(value); }
ReadResult<SceneTracks> scene_tracks_from_value(JsonValue&& value) {
  return read_value_taking<SceneTracks>(std::move(value));
}
ReadResult<std::vector<Bookmark>> bookmarks_from_value_ref(const JsonValue& value) {
  return direct<std::vector<Bookmark>>(value);
}
ReadResult<std::vector<Bookmark>> bookmarks_from_value(JsonValue&& value) {
  return read_value_taking<std::vector<Bookmark>>(std::move(value));
}
ReadResult<std::vector<Track>> tracks_from_value_ref(const JsonValue& value) {
  return direct<std::vector<Track>>(value);
}
ReadResult<std::vector<Track>> tracks_from_value(JsonValue&& value) {
  return read_value_taking<std::vector<Track>>(std::move(value));
}
ReadResult<Track> track_from_value_ref(const JsonValue& value) { return direct<Track>(value); }
ReadResult<Track> track_from_value(JsonValue&& value) { return read_value_taking<Track>(std::move(value)); }

// Takes the same buffered route as the content functions, despite its different name.
ReadResult<TimelineElement> deserialize_timeline_element(const BufferedValue& value) {
  return buffered<TimelineElement>(value);
}
ReadResult<std::vector<TimelineElement>> timeline_elements_from_content(const BufferedValue& value) {
  return buffered<std::vector<TimelineElement>>(value);
}
// This and the next six functions read one concrete element type directly, for callers that do not
// want the general TimelineElement.
ReadResult<VisualElement> visual_element_from_content(const BufferedValue& v) { return buffered<VisualElement>(v); }
ReadResult<AudioElement> audio_element_from_content(const BufferedValue& v) { return buffered<AudioElement>(v); }
ReadResult<TextElement> text_element_from_content(const BufferedValue& v) { return buffered<TextElement>(v); }
ReadResult<StickerElement> sticker_element_from_content(const BufferedValue& v) { return buffered<StickerElement>(v); }
ReadResult<GraphicElement> graphic_element_from_content(const BufferedValue& v) { return buffered<GraphicElement>(v); }
ReadResult<HtmlCssElement> html_css_element_from_content(const BufferedValue& v) { return buffered<HtmlCssElement>(v); }
ReadResult<EffectElement> effect_element_from_content(const BufferedValue& v) { return buffered<EffectElement>(v); }
ReadResult<std::vector<EffectInstance>> effect_instances_from_content(const BufferedValue& v) {
  return buffered<std::vector<EffectInstance>>(v);
}
ReadResult<std::vector<TransitionInstance>> transition_instances_from_content(const BufferedValue& v) {
  return buffered<std::vector<TransitionInstance>>(v);
}
ReadResult<EffectTiming> effect_timing_from_content(const BufferedValue& v) { return buffered<EffectTiming>(v); }
ReadResult<RetimeConfig> retime_config_from_content(const BufferedValue& v) { return buffered<RetimeConfig>(v); }
ReadResult<std::vector<SpeedRampPoint>> speed_ramp_points_from_content(const BufferedValue& v) {
  return buffered<std::vector<SpeedRampPoint>>(v);
}
// The Codec for SpeedRampEase in part_descriptions.cpp sets the rule here: exactly four numbers,
// with an error for fewer or more.
ReadResult<SpeedRampEase> speed_ramp_ease_from_content(const BufferedValue& v) { return buffered<SpeedRampEase>(v); }
// A channel name that occurs twice is accepted, and the later channel stays.
ReadResult<ElementAnimations> element_animations_from_content(const BufferedValue& v) {
  return buffered<ElementAnimations>(v);
}
ReadResult<std::vector<ScalarAnimationKey>> animation_keys_from_content(const BufferedValue& v) {
  return buffered<std::vector<ScalarAnimationKey>>(v);
}
ReadResult<CurveHandle> curve_handle_from_content(const BufferedValue& v) { return buffered<CurveHandle>(v); }
ReadResult<std::vector<ElementMask>> element_masks_from_content(const BufferedValue& v) {
  return buffered<std::vector<ElementMask>>(v);
}
ReadResult<TrackMatteConfig> track_matte_from_content(const BufferedValue& v) { return buffered<TrackMatteConfig>(v); }
ReadResult<DropShadow> drop_shadow_from_content(const BufferedValue& v) { return buffered<DropShadow>(v); }
ReadResult<DifferenceKey> difference_key_from_content(const BufferedValue& v) { return buffered<DifferenceKey>(v); }
ReadResult<ProjectSettings> project_settings_from_content(const BufferedValue& v) {
  return buffered<ProjectSettings>(v);
}
ReadResult<FrameRate> frame_rate_from_content(const BufferedValue& v) { return buffered<FrameRate>(v); }
ReadResult<CanvasSize> canvas_size_from_content(const BufferedValue& v) { return buffered<CanvasSize>(v); }
// Keeps the optional, as the value forms do, while the lookups by word below return the plain
// enum.
ReadResult<std::optional<CanvasSizeMode>> canvas_size_mode_from_content(const BufferedValue& v) {
  return buffered<std::optional<CanvasSizeMode>>(v);
}

// Element and background types go through tag_content and thus read_tag, with the context marked
// as buffered by hand.
ReadResult<ElementType> element_type_tag_from_content(const BufferedValue& v) { return tag_content<ElementType>(v); }
ReadResult<BackgroundType> background_type_tag_from_content(const BufferedValue& v) {
  return tag_content<BackgroundType>(v);
}
// This enum and the three after it are read as ordinary values through buffered, not through
// tag_content.
ReadResult<TrackMatteMode> matte_mode_from_content(const BufferedValue& v) { return buffered<TrackMatteMode>(v); }
ReadResult<ElementSourceType> element_source_type_from_content(const BufferedValue& v) {
  return buffered<ElementSourceType>(v);
}
ReadResult<EffectPlacement> effect_placement_from_content(const BufferedValue& v) {
  return buffered<EffectPlacement>(v);
}
ReadResult<TransitionDirection> transition_direction_from_content(const BufferedValue& v) {
  return buffered<TransitionDirection>(v);
}

// The lookups by word need no JSON around the text: they take the bare word, without quotes. Their
// errors come straight from lookup_word.
ReadResult<ElementType> element_type_tag_from_str(std::string_view w) { return word<ElementType>(w); }
ReadResult<TrackType> track_type_tag_from_str(std::string_view w) { return word<TrackType>(w); }
// Returns the plain enum, since a word passed in cannot stand for an absent mode.
ReadResult<CanvasSizeMode> canvas_size_mode_from_str(std::string_view w) { return word<CanvasSizeMode>(w); }
ReadResult<BackgroundType> background_type_tag_from_str(std::string_view w) { return word<BackgroundType>(w); }
ReadResult<TrackMatteMode> matte_mode_from_str(std::string_view w) { return word<TrackMatteMode>(w); }
ReadResult<ElementSourceType> element_source_type_from_str(std::string_view w) { return word<ElementSourceType>(w); }
ReadResult<EffectPlacement> effect_placement_from_str(std::string_view w) { return word<EffectPlacement>(w); }
ReadResult<TransitionDirection> transition_direction_from_str(std::string_view w) {
  return word<TransitionDirection>(w);
}
// The byte forms accept the same words as the str forms and return the same enumerators, because
// word_bytes asks word first. Only the text of a failure is built differently.
ReadResult<ElementType> element_type_tag_from_bytes(std::string_view b) { return word_bytes<ElementType>(b); }
ReadResult<TrackType> track_type_tag_from_bytes(std::string_view b) { return word_bytes<TrackType>(b); }
ReadResult<CanvasSizeMode> canvas_size_mode_from_bytes(std::string_view b) { return word_bytes<CanvasSizeMode>(b); }
ReadResult<BackgroundType> background_type_tag_from_bytes(std::string_view b) { return word_bytes<BackgroundType>(b); }
ReadResult<TrackMatteMode> matte_mode_from_bytes(std::string_view b) { return word_bytes<TrackMatteMode>(b); }
ReadResult<ElementSourceType> element_source_type_from_bytes(std::string_view b) {
  return word_bytes<ElementSourceType>(b);
}
ReadResult<EffectPlacement> effect_placement_from_bytes(std::string_view b) { return word_bytes<EffectPlacement>(b); }
ReadResult<TransitionDirection> transition_direction_from_bytes(std::string_view b) {
  return word_bytes<TransitionDirection>(b);
}

}  // namespace zelvane::project_model
