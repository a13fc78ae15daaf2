// The named writers over the record descriptions: each is the description's
// write, so a record's reader and writer cannot drift apart.
#include "zelvane/project_model/project_codec.h"

#include <algorithm>
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {

namespace {
// Sets one key on an object that the caller is building up. The value is taken by value, so it is
// complete before the object is touched.
void put(JsonValue& object, std::string_view key, JsonValue value) {
  // A null or other non-object value is replaced by an empty object, which lets callers start from
  // a default JsonValue. An array or number held there is lost. The step must come first, because
  // get_ref throws when the value is not an object.
  if (!object.is_object()) object = JsonValue::object();
  // An existing key is overwritten: putting effects twice leaves one entry with the second list.
  object.get_ref<JsonValue::object_t&>().insert_or_assign(std::string(key), std::move(value));
}
}  // namespace

JsonValue project_to_value(const Project& p) { return write_value(p); }
std::string project_to_json_text(const Project& p, std::size_t expected_size) {
  std::string out;
  // Reserves at least 65536 bytes to avoid repeated regrowth while a project is written. An
  // expected_size of 0 gives 65536, and 200000 gives 200000. It is a hint and not a limit, as the
  // string can still grow.
  out.reserve(std::max<std::size_t>(std::size_t{1} << 16, expected_size));
  Codec<Project>::write_text(p, out);
  return out;
}
ReadResult<std::string> project_to_checked_json_text(const Project& p, std::size_t expected_size) {
  // The guard must be constructed before the writing starts, because its verdict on that writing
  // is read afterwards.
  const FloatGuard guard;
  std::string out = project_to_json_text(p, expected_size);
  // The finished text is dropped and the caller gets an error that names a null found where an f64
  // was expected. The unchecked writer above returns its text without this test.
  if (!guard.clean()) return std::unexpected(invalid_type_message(kFoundNull, "f64"));
  return out;
}
std::string scene_to_json_text(const Scene& s) {
  std::string out;
  Codec<Scene>::write_text(s, out);
  return out;
}
std::string project_settings_to_json_text(const ProjectSettings& s) {
  std::string out;
  Codec<ProjectSettings>::write_text(s, out);
  return out;
}
JsonValue project_metadata_to_value(const ProjectMetadata& m) { return write_value(m); }
JsonValue project_settings_to_value(const ProjectSettings& s) { return write_value(s); }
JsonValue frame_rate_to_value(const FrameRate& f) { return write_value(f); }
JsonValue canvas_size_to_value(const CanvasSize& c) { return write_value(c); }
JsonValue background_to_value(const Background& b) { return write_value(b); }
JsonValue scenes_to_value(const std::vector<Scene>& s) { return write_value(s); }
JsonValue scene_to_value(const Scene& s) { return write_value(s); }
JsonValue scene_tracks_to_value(const SceneTracks& t) { return write_value(t); }
JsonValue bookmarks_to_value(const std::vector<Bookmark>& b) { return write_value(b); }
JsonValue track_to_value(const Track& t) { return write_value(t); }
JsonValue tracks_to_value(const std::vector<Track>& t) { return write_value(t); }
JsonValue timeline_element_to_value(const TimelineElement& e) { return write_value(e); }
// The body does not carry its element type, so the caller supplies the tag. Nothing here compares
// the two, so a wrong tag would be written as given.
JsonValue visual_element_to_value(const VisualElement& body, ElementType tag) {
  return with_type_tag(write_value(body), to_word(tag));
}
JsonValue retime_config_to_value(const RetimeConfig& r) { return write_value(r); }
JsonValue element_animations_to_value(const ElementAnimations& a) { return write_value(a); }
JsonValue curve_handle_to_value(const CurveHandle& h) { return write_value(h); }
JsonValue effect_instances_to_value(const std::vector<EffectInstance>& e) { return write_value(e); }
JsonValue transition_instances_to_value(const std::vector<TransitionInstance>& t) { return write_value(t); }
JsonValue element_masks_to_value(const std::vector<ElementMask>& m) { return write_value(m); }
JsonValue track_matte_to_value(const TrackMatteConfig& m) { return write_value(m); }
JsonValue drop_shadow_to_value(const DropShadow& d) { return write_value(d); }
JsonValue difference_key_to_value(const DifferenceKey& k) { return write_value(k); }
JsonValue params_to_value(const ParamMap& p) { return write_value(p); }
// Returns the bare value. The similarly named timeline_view_state_to_value below instead sets it
// as a field on an object, and the multicam and clip intelligence writers are paired in the same
// way.
JsonValue timeline_view_state_value(const TimelineViewState& s) { return write_value(s); }
JsonValue multicam_state_value(const MulticamProjectState& s) { return write_value(s); }
JsonValue clip_intelligence_state_value(const ClipIntelligenceProjectState& s) { return write_value(s); }

// The key is fixed and must match the elements entry in the track tables of
// project_descriptions.cpp.
void track_elements_field_to_value(JsonValue& o, const std::vector<TimelineElement>& elements) {
  put(o, "elements", write_value(elements));
}
void track_list_field_to_value(JsonValue& o, std::string_view key, const std::vector<Track>& tracks) {
  put(o, key, tracks_to_value(tracks));
}
// An absent lane is written as an explicit null, so the key is present either way. An engaged
// vector goes through tracks_to_value even when it holds no tracks.
void track_lane_field_to_value(JsonValue& o, std::string_view key, const std::optional<std::vector<Track>>& tracks) {
  put(o, key, tracks ? tracks_to_value(*tracks) : JsonValue());
}
void canvas_size_field_to_value(JsonValue& o, std::string_view key, const std::optional<CanvasSize>& size) {
  put(o, key, size ? canvas_size_to_value(*size) : JsonValue());
}
// Copies the JSON out of the box and leaves the source unchanged. An absent optional and an
// engaged but empty box both end up as null, since the const get of JsonBox returns null for an
// empty box.
void json_value_field_to_value(JsonValue& o, std::string_view key, const std::optional<JsonBox>& value) {
  put(o, key, value ? value->get() : JsonValue());
}
void params_field_to_value(JsonValue& o, std::string_view key, const ParamMap& params) {
  put(o, key, params_to_value(params));
}
void element_masks_field_to_value(JsonValue& o, const std::vector<ElementMask>& masks) {
  put(o, "masks", element_masks_to_value(masks));
}
void element_source_type_field_to_value(JsonValue& o, ElementSourceType t) { put(o, "sourceType", write_value(t)); }
// Takes a plain number, so there is no null case as in the helpers with an optional parameter. A
// caller without a version has to skip the call if the key should stay out.
void state_version_field_to_value(JsonValue& o, std::uint32_t v) { put(o, "stateVersion", write_value(v)); }
void quorval_project_id_field_to_value(JsonValue& o, std::uint64_t v) { put(o, "quorvalProjectId", write_value(v)); }
void effects_field_to_value(JsonValue& o, const std::vector<EffectInstance>& e) {
  put(o, "effects", effect_instances_to_value(e));
}
void transitions_field_to_value(JsonValue& o, const std::vector<TransitionInstance>& t) {
  put(o, "transitions", transition_instances_to_value(t));
}
void drop_shadow_field_to_value(JsonValue& o, const DropShadow& d) { put(o, "dropShadow", drop_shadow_to_value(d)); }
void retime_field_to_value(JsonValue& o, const RetimeConfig& r) { put(o, "retime", retime_config_to_value(r)); }
void difference_key_field_to_value(JsonValue& o, const DifferenceKey& k) {
  put(o, "differenceKey", difference_key_to_value(k));
}
void matte_field_to_value(JsonValue& o, const TrackMatteConfig& m) { put(o, "matte", track_matte_to_value(m)); }
void animations_field_to_value(JsonValue& o, const ElementAnimations& a) {
  put(o, "animations", element_animations_to_value(a));
}
// The key is a parameter because the helper is not tied to one field name; two handles on the same
// object need different keys, or the second replaces the first.
void curve_handle_field_to_value(JsonValue& o, std::string_view key, const CurveHandle& h) {
  put(o, key, curve_handle_to_value(h));
}
// Passing an empty optional clears a view state set earlier on the object by overwriting it with
// null; the key itself is not removed.
void timeline_view_state_to_value(JsonValue& o, const std::optional<TimelineViewState>& s) {
  put(o, "timelineViewState", s ? timeline_view_state_value(*s) : JsonValue());
}
void multicam_state_to_value(JsonValue& o, const std::optional<MulticamProjectState>& s) {
  put(o, "multicam", s ? multicam_state_value(*s) : JsonValue());
}
void clip_intelligence_state_to_value(JsonValue& o, const std::optional<ClipIntelligenceProjectState>& s) {
  put(o, "clipIntelligence", s ? clip_intelligence_state_value(*s) : JsonValue());
}

}  // namespace zelvane::project_model
