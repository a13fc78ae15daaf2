// Descriptions of the editor command payload records and the command envelope,
// run by the record reading engine. Field tables list the members in
// declaration order: the array-form order, the order of missing-field checks
// and the write order of editor_command_write.cpp, which lays out the same
// members as text.

#include "zelvane/project_model/editor_command_read.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "codec_define.h"
#include "presence_shorthand.h"
#include "zelvane/base/check.h"
#include "zelvane/project_model/editor_command_codecs.h"

namespace zelvane::project_model {

namespace {

// A word's position is the index of its alternative in InsertPlacement::mode and its case in
// read_body: "preferIndex" is 3, read by emplace<3>. The writers index this list with
// mode.index(), so the list, the variant and the switch must change together.
constexpr std::string_view kPlacementModeWords[] = {"explicit", "auto", "firstAvailable", "preferIndex"};
// Names the expected type in the envelope's length and type errors.
constexpr std::string_view kCommandWhat = "adjacently tagged enum EditorCommand";


// A count that may be null. Null clears the member; anything else is left to UsizeCodec, so both
// forms of the count accept the same numbers and give the same messages.
struct OptionalUsizeCodec {
  template <class Src>
  static bool read(std::optional<std::uint64_t>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Null) {
      out.reset();
      return true;
    }
    // UsizeCodec needs a value to read into. If it then fails, out stays engaged, so a failed
    // record must not be used.
    out.emplace();
    return UsizeCodec::read(*out, src, ctx);
  }
  static JsonValue write(const std::optional<std::uint64_t>& v) { return v ? JsonValue(*v) : JsonValue(); }
};

// The canvas size mode takes only null as the value of its one-entry object
// form, in buffered reading too (unlike the other words of the protocol).
struct CanvasSizeModeCodec {
  template <class Src>
  static bool read(std::optional<CanvasSizeMode>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Null) {
      out.reset();
      return true;
    }
    const auto words = enum_words<CanvasSizeMode>();
    std::size_t index = 0;
    if (src.kind() == ValueKind::String) {
      if (!lookup_word(src.as_string(), words, index, ctx)) return false;
    } else if (src.kind() == ValueKind::Object) {
      // The object form is {"word": null}. Both {} and an object with two entries stop here,
      // before a word is looked up.
      if (src.size() != 1) return ctx.fail(invalid_value_message(kFoundMap, "map with a single key"));
      bool ok = true;
      // The callback returns false after the first entry whatever happened, which just ends the
      // walk. The walk's own result therefore says nothing, and the outcome travels in ok.
      src.for_each_entry([&](std::string_view key, const Src& value) {
        if (!lookup_word(key, words, index, ctx)) {
          ok = false;
        } else if (value.kind() != ValueKind::Null) {
          ok = ctx.fail(invalid_type_message(value.found(), "unit"));
        }
        return false;
      });
      if (!ok) return false;
    } else {
      return ctx.fail(invalid_type_message(src.found(), "string or map"));
    }
    // Valid only while the word list stands in enumerator order. out is assigned after the checks,
    // so a refused word or form leaves it as it was.
    out = static_cast<CanvasSizeMode>(index);
    return true;
  }
  static JsonValue write(const std::optional<CanvasSizeMode>& v) {
    return v ? JsonValue(std::string(to_word(*v))) : JsonValue();
  }
};

// ---- sub-records ----

constexpr Field<ElementRef> kElementRefFields[] = {
    field<&ElementRef::track_id>("trackId", R),
    field<&ElementRef::element_id>("elementId", R),
};
constexpr RecordDesc<ElementRef> kElementRef{"ElementRef", kElementRefFields};

constexpr Field<PlannedElementMove> kPlannedElementMoveFields[] = {
    field<&PlannedElementMove::source_track_id>("sourceTrackId", R),
    field<&PlannedElementMove::target_track_id>("targetTrackId", R),
    field<&PlannedElementMove::element_id>("elementId", R),
    field<&PlannedElementMove::new_start_time>("newStartTime", R),
};
constexpr RecordDesc<PlannedElementMove> kPlannedElementMove{"PlannedElementMove", kPlannedElementMoveFields};

// index names UsizeCodec explicitly; without it the field would fall back to the default codec of
// its member type.
constexpr Field<PlannedTrackCreation> kPlannedTrackCreationFields[] = {
    field<&PlannedTrackCreation::id>("id", R),
    field<&PlannedTrackCreation::type>("type", R),
    field<&PlannedTrackCreation::index, UsizeCodec>("index", R),
};
constexpr RecordDesc<PlannedTrackCreation> kPlannedTrackCreation{"PlannedTrackCreation", kPlannedTrackCreationFields};

constexpr Field<ElementUpdatePatch> kElementUpdatePatchFields[] = {
    field<&ElementUpdatePatch::track_id>("trackId", R),
    field<&ElementUpdatePatch::element_id>("elementId", R),
    field<&ElementUpdatePatch::start_time>("startTime", O),
    field<&ElementUpdatePatch::duration>("duration", O),
};
constexpr RecordDesc<ElementUpdatePatch> kElementUpdatePatch{"ElementUpdatePatch", kElementUpdatePatchFields};

constexpr Field<CreateTimelineElement> kCreateTimelineElementFields[] = {
    field<&CreateTimelineElement::type>("type", R),
    field<&CreateTimelineElement::start_time>("startTime", R),
    field<&CreateTimelineElement::duration>("duration", O),
    field<&CreateTimelineElement::media_id>("mediaId", O),
    field<&CreateTimelineElement::effect_type>("effectType", O),
};
constexpr RecordDesc<CreateTimelineElement> kCreateTimelineElement{"CreateTimelineElement",
                                                                   kCreateTimelineElementFields};

using Explicit = InsertPlacement::Explicit;
using Auto = InsertPlacement::Auto;
using FirstAvailable = InsertPlacement::FirstAvailable;
using PreferIndex = InsertPlacement::PreferIndex;

// Keys of the placement variants are snake_case ("track_id"), unlike the camelCase of the records
// around them ("trackId"). Changing one to match the others changes the protocol.
constexpr Field<Explicit> kExplicitFields[] = {field<&Explicit::track_id>("track_id", R)};
constexpr RecordDesc<Explicit> kExplicit{"variant InsertPlacement::Explicit", kExplicitFields};
constexpr Field<Auto> kAutoFields[] = {
    field<&Auto::track_type>("track_type", O),
    field<&Auto::insert_index, OptionalUsizeCodec>("insert_index", O),
};
constexpr RecordDesc<Auto> kAuto{"variant InsertPlacement::Auto", kAutoFields};
constexpr Field<FirstAvailable> kFirstAvailableFields[] = {field<&FirstAvailable::track_type>("track_type", O)};
constexpr RecordDesc<FirstAvailable> kFirstAvailable{"variant InsertPlacement::FirstAvailable", kFirstAvailableFields};
constexpr Field<PreferIndex> kPreferIndexFields[] = {
    field<&PreferIndex::track_index, UsizeCodec>("track_index", R),
    field<&PreferIndex::hover_direction>("hover_direction", R),
    field<&PreferIndex::vertical_drag_direction>("vertical_drag_direction", Presence::OptionalWrittenNull),
    field<&PreferIndex::create_new_track_only>("create_new_track_only", D),
    field<&PreferIndex::track_type>("track_type", O),
};
constexpr RecordDesc<PreferIndex> kPreferIndex{"variant InsertPlacement::PreferIndex", kPreferIndexFields};

// Tagged by "mode": the tag is settled first (wherever it stands among the
// members, or as the first array element), then the variant's fields are read
// in buffered mode from the other members or elements. The tag must be text in
// both modes.
template <class Src>
bool read_insert_placement(InsertPlacement& out, const Src& src, ReadContext& ctx) {
  // Shared by the two lambdas: read_mode fills it and read_body picks the variant by it. Without a
  // successful read_mode first, the 0 would silently select the explicit variant.
  std::size_t index = 0;
  const auto read_mode = [&](const Src& mode) {
    if (mode.kind() != ValueKind::String) return ctx.fail(invalid_type_message(mode.found(), "variant identifier"));
    return lookup_word(mode.as_string(), kPlacementModeWords, index, ctx);
  };
  const auto read_body = [&](const Src& body) {
    // Lasts until read_body returns, so that just the variant's fields are read in buffered mode
    // and the caller's mode applies again afterwards.
    BufferedScope scope(ctx);
    switch (index) {
      // emplace replaces whatever alternative out held and the fields are read straight into it.
      // After a failure out holds the new variant, partly filled, and must be dropped by the
      // caller.
      case 0: return read_record(kExplicit, out.mode.template emplace<0>(), body, ctx);
      case 1: return read_record(kAuto, out.mode.template emplace<1>(), body, ctx);
      case 2: return read_record(kFirstAvailable, out.mode.template emplace<2>(), body, ctx);
      default: return read_record(kPreferIndex, out.mode.template emplace<3>(), body, ctx);
    }
  };
  if (src.kind() == ValueKind::Object) {
    bool found = false;
    // This pass looks at "mode" alone, and on success it visits all the entries. The body is then
    // read from the same object in a second pass, which is why the tag may stand anywhere.
    const bool ok = src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key != "mode") return true;
      // A second "mode" fails even when it repeats the same word.
      if (found) return ctx.fail(duplicate_field_message("mode"));
      found = true;
      return read_mode(value);
    });
    if (!ok) return false;
    if (!found) return ctx.fail(missing_field_message("mode"));
    return read_body(src);  // "mode" is no field of any variant, so the body skips it
  }
  if (src.kind() == ValueKind::Array) {
    // An empty array is reported as a missing "mode", not as a wrong length.
    if (src.size() == 0) return ctx.fail(missing_field_message("mode"));
    if (!read_mode(src.at(0))) return false;
    // Drops the tag so that positions match the variant's field table. For ["explicit", "t1"] the
    // tag gives index 0, rest(1) is ["t1"], and track_id, the first field, reads "t1".
    return read_body(src.rest(1));
  }
  return ctx.fail(invalid_type_message(src.found(), "internally tagged enum InsertPlacement"));
}

// Writes the variant's fields as an object first and adds the tag to that object afterwards, so
// the result is flat, with "mode" beside the fields.
JsonValue write_insert_placement(const InsertPlacement& p) {
  JsonValue body = std::visit(
      [](const auto& v) -> JsonValue {
        using V = std::decay_t<decltype(v)>;
        // Each alternative needs its own branch with a return. One added to the variant without a
        // branch here would let the lambda run off its end.
        if constexpr (std::is_same_v<V, Explicit>) return write_record(kExplicit, v);
        if constexpr (std::is_same_v<V, Auto>) return write_record(kAuto, v);
        if constexpr (std::is_same_v<V, FirstAvailable>) return write_record(kFirstAvailable, v);
        if constexpr (std::is_same_v<V, PreferIndex>) return write_record(kPreferIndex, v);
      },
      p.mode);
  // Guards the lookup below against an alternative that has no word in the list. A valueless
  // variant does not get this far, since std::visit throws on it.
  ZELVANE_CHECK(p.mode.index() < std::size(kPlacementModeWords));
  body.get_ref<JsonValue::object_t&>().insert_or_assign("mode",
                                                        JsonValue(std::string(kPlacementModeWords[p.mode.index()])));
  return body;
}

// ---- payload records, in catalogue order ----

template <class P>
constexpr const RecordDesc<P>* kPayloadDesc = nullptr;

// Makes three things for one payload type: for BatchParams the table kBatchParamsFields, the
// description kBatchParams, and the kPayloadDesc specialization that points to it. The reader and
// the writers find a description by type through kPayloadDesc, whose general form is null, so a
// payload type without an entry would have them dereference a null pointer.
#define ZELVANE_PAYLOAD_DESC(TYPE, ...)                       \
  constexpr Field<TYPE> k##TYPE##Fields[] = {__VA_ARGS__};    \
  constexpr RecordDesc<TYPE> k##TYPE{#TYPE, k##TYPE##Fields}; \
  template <>                                                 \
  constexpr const RecordDesc<TYPE>* kPayloadDesc<TYPE> = &k##TYPE;

// Field order is part of the protocol because the array form goes by position: for
// SetElementMutedParams, ["t1", "e1", true] is trackId, elementId, muted. Note the exceptions to
// the usual trackId, elementId start: UngroupElementsParams puts elementId first, and
// AddTextParams starts with an optional trackId.
ZELVANE_PAYLOAD_DESC(InsertElementParams, field<&InsertElementParams::element>("element", R),
                     field<&InsertElementParams::placement>("placement", R))
ZELVANE_PAYLOAD_DESC(AddTextParams, field<&AddTextParams::track_id>("trackId", O),
                     field<&AddTextParams::start_time>("startTime", R), field<&AddTextParams::duration>("duration", R),
                     field<&AddTextParams::content>("content", R), field<&AddTextParams::style>("style", DE))
ZELVANE_PAYLOAD_DESC(SplitElementsParams, field<&SplitElementsParams::elements>("elements", R),
                     field<&SplitElementsParams::split_time>("splitTime", R),
                     field<&SplitElementsParams::retain_side>("retainSide", D))
ZELVANE_PAYLOAD_DESC(DeleteElementsParams, field<&DeleteElementsParams::elements>("elements", R))
ZELVANE_PAYLOAD_DESC(DuplicateElementsParams, field<&DuplicateElementsParams::elements>("elements", R))
ZELVANE_PAYLOAD_DESC(MoveElementsParams, field<&MoveElementsParams::moves>("moves", R),
                     field<&MoveElementsParams::create_tracks>("createTracks", D))
ZELVANE_PAYLOAD_DESC(TrimElementParams, field<&TrimElementParams::track_id>("trackId", R),
                     field<&TrimElementParams::element_id>("elementId", R),
                     field<&TrimElementParams::trim_start>("trimStart", R),
                     field<&TrimElementParams::trim_end>("trimEnd", R),
                     field<&TrimElementParams::start_time>("startTime", O),
                     field<&TrimElementParams::duration>("duration", O))
ZELVANE_PAYLOAD_DESC(FadeElementParams, field<&FadeElementParams::track_id>("trackId", R),
                     field<&FadeElementParams::element_id>("elementId", R),
                     field<&FadeElementParams::duration>("duration", R),
                     field<&FadeElementParams::direction>("direction", R))
ZELVANE_PAYLOAD_DESC(ChangeSpeedParams, field<&ChangeSpeedParams::track_id>("trackId", R),
                     field<&ChangeSpeedParams::element_id>("elementId", R),
                     field<&ChangeSpeedParams::speed>("speed", R))
ZELVANE_PAYLOAD_DESC(ReverseClipParams, field<&ReverseClipParams::track_id>("trackId", R),
                     field<&ReverseClipParams::element_id>("elementId", R))
ZELVANE_PAYLOAD_DESC(SlipClipParams, field<&SlipClipParams::track_id>("trackId", R),
                     field<&SlipClipParams::element_id>("elementId", R),
                     field<&SlipClipParams::offset_ticks>("offsetTicks", R))
ZELVANE_PAYLOAD_DESC(RollEditParams, field<&RollEditParams::track_id>("trackId", R),
                     field<&RollEditParams::element_id>("elementId", R),
                     field<&RollEditParams::second_element_id>("secondElementId", O),
                     field<&RollEditParams::offset_ticks>("offsetTicks", R))
ZELVANE_PAYLOAD_DESC(SetSpeedCurveParams, field<&SetSpeedCurveParams::track_id>("trackId", R),
                     field<&SetSpeedCurveParams::element_id>("elementId", R),
                     field<&SetSpeedCurveParams::rate>("rate", O),
                     field<&SetSpeedCurveParams::speed_curve>("speedCurve", O),
                     field<&SetSpeedCurveParams::speed_ramp>("speedRamp", O),
                     field<&SetSpeedCurveParams::maintain_pitch>("maintainPitch", O))
ZELVANE_PAYLOAD_DESC(UpdateElementsParams, field<&UpdateElementsParams::updates>("updates", R))
ZELVANE_PAYLOAD_DESC(BatchParams, field<&BatchParams::commands>("commands", R))
ZELVANE_PAYLOAD_DESC(AddBookmarkParams, field<&AddBookmarkParams::time>("time", R))
ZELVANE_PAYLOAD_DESC(RemoveBookmarkParams, field<&RemoveBookmarkParams::time>("time", R))
ZELVANE_PAYLOAD_DESC(RenameBookmarkParams, field<&RenameBookmarkParams::time>("time", R),
                     field<&RenameBookmarkParams::note>("note", R))
ZELVANE_PAYLOAD_DESC(MoveBookmarkParams, field<&MoveBookmarkParams::from_time>("fromTime", R),
                     field<&MoveBookmarkParams::to_time>("toTime", R))
ZELVANE_PAYLOAD_DESC(ApplyEffectParams, field<&ApplyEffectParams::track_id>("trackId", R),
                     field<&ApplyEffectParams::element_id>("elementId", R),
                     field<&ApplyEffectParams::effect_type>("effectType", R),
                     field<&ApplyEffectParams::params>("params", DE))
ZELVANE_PAYLOAD_DESC(RemoveEffectParams, field<&RemoveEffectParams::track_id>("trackId", R),
                     field<&RemoveEffectParams::element_id>("elementId", R),
                     field<&RemoveEffectParams::effect_id>("effectId", R))
ZELVANE_PAYLOAD_DESC(AddKeyframeParams, field<&AddKeyframeParams::track_id>("trackId", R),
                     field<&AddKeyframeParams::element_id>("elementId", R),
                     field<&AddKeyframeParams::property_path>("propertyPath", R),
                     field<&AddKeyframeParams::time>("time", R), field<&AddKeyframeParams::value>("value", R),
                     field<&AddKeyframeParams::keyframe_id>("keyframeId", O))
ZELVANE_PAYLOAD_DESC(RemoveKeyframeParams, field<&RemoveKeyframeParams::track_id>("trackId", R),
                     field<&RemoveKeyframeParams::element_id>("elementId", R),
                     field<&RemoveKeyframeParams::property_path>("propertyPath", R),
                     field<&RemoveKeyframeParams::keyframe_id>("keyframeId", R))
ZELVANE_PAYLOAD_DESC(SetElementMutedParams, field<&SetElementMutedParams::track_id>("trackId", R),
                     field<&SetElementMutedParams::element_id>("elementId", R),
                     field<&SetElementMutedParams::muted>("muted", R))
ZELVANE_PAYLOAD_DESC(SetElementLoopParams, field<&SetElementLoopParams::track_id>("trackId", R),
                     field<&SetElementLoopParams::element_id>("elementId", R),
                     field<&SetElementLoopParams::enabled>("enabled", R))
ZELVANE_PAYLOAD_DESC(FreezeFrameParams, field<&FreezeFrameParams::track_id>("trackId", R),
                     field<&FreezeFrameParams::element_id>("elementId", R),
                     field<&FreezeFrameParams::source_time_seconds>("sourceTimeSeconds", R),
                     field<&FreezeFrameParams::hold_duration_seconds>("holdDurationSeconds", R))
ZELVANE_PAYLOAD_DESC(DetachAudioParams, field<&DetachAudioParams::track_id>("trackId", R),
                     field<&DetachAudioParams::element_id>("elementId", R))
ZELVANE_PAYLOAD_DESC(CloseGapParams, field<&CloseGapParams::track_id>("trackId", R))
ZELVANE_PAYLOAD_DESC(SoloTrackParams, field<&SoloTrackParams::track_id>("trackId", R))
ZELVANE_PAYLOAD_DESC(LockTrackParams, field<&LockTrackParams::track_id>("trackId", R),
                     field<&LockTrackParams::locked>("locked", R))
ZELVANE_PAYLOAD_DESC(GroupElementsParams, field<&GroupElementsParams::elements>("elements", R))
ZELVANE_PAYLOAD_DESC(UngroupElementsParams, field<&UngroupElementsParams::element_id>("elementId", R),
                     field<&UngroupElementsParams::track_id>("trackId", O))
ZELVANE_PAYLOAD_DESC(AlignElementsParams, field<&AlignElementsParams::elements>("elements", R),
                     field<&AlignElementsParams::alignment>("alignment", R))
ZELVANE_PAYLOAD_DESC(AddSceneParams, field<&AddSceneParams::name>("name", R),
                     field<&AddSceneParams::after_scene_id>("afterSceneId", O))
ZELVANE_PAYLOAD_DESC(DeleteSceneParams, field<&DeleteSceneParams::scene_id>("sceneId", R))
ZELVANE_PAYLOAD_DESC(RenameSceneParams, field<&RenameSceneParams::scene_id>("sceneId", R),
                     field<&RenameSceneParams::name>("name", R))
ZELVANE_PAYLOAD_DESC(SetActiveSceneParams, field<&SetActiveSceneParams::scene_id>("sceneId", R))
ZELVANE_PAYLOAD_DESC(UpdateProjectSettingsParams, field<&UpdateProjectSettingsParams::fps>("fps", O),
                     field<&UpdateProjectSettingsParams::canvas_size>("canvasSize", O),
                     field<&UpdateProjectSettingsParams::canvas_size_mode, CanvasSizeModeCodec>("canvasSizeMode", O),
                     field<&UpdateProjectSettingsParams::background>("background", O))

#undef ZELVANE_PAYLOAD_DESC

// ---- batch nesting ----

// Batches are read by recursion through the engine's member codecs, whose
// signature carries no depth; the count lives with the reading thread.
thread_local std::size_t t_batch_depth = 0;

// Counts one open batch for as long as it lives. The destructor takes the level back on a failed
// read or an exception too, so the thread's next read starts from the right depth. Copying is
// deleted because a copy would subtract a level that it never added.
struct BatchLevel {
  BatchLevel() { ++t_batch_depth; }
  ~BatchLevel() { --t_batch_depth; }
  BatchLevel(const BatchLevel&) = delete;
  BatchLevel& operator=(const BatchLevel&) = delete;
};

// Builds the text from kMaxBatchNesting, so the message follows the limit when that changes.
std::string too_deep_message() {
  std::string m = "batches nested deeper than ";
  append_integer(m, static_cast<std::uint64_t>(kMaxBatchNesting));
  return m + " levels";
}

// ---- dispatch by variant index ----

template <std::size_t I, class Src>
bool read_payload(EditorCommand& out, const Src& src, ReadContext& ctx) {
  using P = std::variant_alternative_t<I, EditorCommandPayload>;
  // Read into a local record and moved into out at the end, so a payload that fails leaves
  // out.payload as it was.
  P record{};
  // Decided at compile time: the reader of the batch alternative alone carries the depth check,
  // and the others are plain record reads.
  if constexpr (I == kBatchIndex) {
    // Tested before this batch is counted. With a limit of 2, the outer batch sees depth 0, the
    // one inside it sees 1, and a third sees 2 and is refused. So exactly kMaxBatchNesting levels
    // can be open at once.
    if (t_batch_depth >= kMaxBatchNesting) return ctx.fail(too_deep_message());
    // Must stay alive across read_record, because the nested commands are read inside that call
    // and come back to this function for their own batches.
    BatchLevel level;
    if (!read_record(*kPayloadDesc<P>, record, src, ctx)) return false;
  } else {
    if (!read_record(*kPayloadDesc<P>, record, src, ctx)) return false;
  }
  // Chosen by index rather than by type, so the alternative set is the one whose reader ran, and
  // its tag follows from it.
  out.payload.template emplace<I>(std::move(record));
  return true;
}

// One signature for all the payload readers of a source type, which lets them share a table.
template <class Src>
using PayloadReader = bool (*)(EditorCommand&, const Src&, ReadContext&);

// Expands to &read_payload<0>, &read_payload<1> and so on, so entry i reads alternative i. Since
// read_command takes its index from kEditorCommandTags, that list has to follow the order of the
// EditorCommandPayload variant.
template <class Src, std::size_t... I>
constexpr std::array<PayloadReader<Src>, kEditorCommandCount> payload_readers(std::index_sequence<I...>) {
  return {&read_payload<I, Src>...};
}

// One table for each source type, JsonView and BufferedView, built at compile time.
template <class Src>
constexpr auto kPayloadReaders = payload_readers<Src>(std::make_index_sequence<kEditorCommandCount>{});

// Does no range check of its own: index must be below kEditorCommandCount. read_command has it
// from a tag lookup, and the two functions that accept a caller's index test it before they call.
template <class Src>
bool read_payload_by_index(std::size_t index, EditorCommand& out, const Src& payload, ReadContext& ctx) {
  return kPayloadReaders<Src>[index](out, payload, ctx);
}

// ---- the envelope ----

// Object form: "payload" met before "type" is held and read in buffered mode
// once the tag is known; the tag is a word or a one-entry object. Array form:
// [tag, payload], the tag text (or, in buffered mode, a variant index), the
// payload read in the current mode, and the length checked after the payload.
template <class Src>
bool read_command(EditorCommand& out, const Src& src, ReadContext& ctx) {
  if (src.kind() == ValueKind::Object) {
    // Set when "payload" comes before "type", and left set after that payload has been read.
    // have_payload, in contrast, means that a payload was read, in either order.
    std::optional<Src> held_payload;
    std::size_t index = 0;
    bool have_tag = false;
    bool have_payload = false;
    const bool ok = src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key == "payload") {
        // Both flags are needed: the first payload may still be waiting for its tag, or may have
        // been read already.
        if (held_payload || have_payload) return ctx.fail(duplicate_field_message("payload"));
        if (!have_tag) {
          // Nothing in the payload can be judged yet, because its record type depends on the tag.
          // A mistake inside it therefore shows up after any mistake in the tag.
          held_payload.emplace(value);
          return true;
        }
        have_payload = true;
        return read_payload_by_index(index, out, value, ctx);
      }
      if (key == "type") {
        if (have_tag) return ctx.fail(duplicate_field_message("type"));
        // index is good for the dispatch only once this succeeds, which is why have_tag is set
        // after it.
        if (!read_enum_word(kEditorCommandTags, value, index, ctx)) return false;
        have_tag = true;
        if (!held_payload) return true;
        have_payload = true;
        // Ends with this callback, so it covers the held payload alone. A payload that follows its
        // tag is read in the mode the caller set.
        BufferedScope scope(ctx);
        return read_payload_by_index(index, out, *held_payload, ctx);
      }
      // Unknown members are skipped without an error.
      return true;
    });
    if (!ok) return false;
    // Checked before the payload, so {} and {"payload": 1} both report a missing "type"; in the
    // second the 1 is never read.
    if (!have_tag) return ctx.fail(missing_field_message("type"));
    if (!have_payload) return ctx.fail(missing_field_message("payload"));
    return true;
  }
  if (src.kind() == ValueKind::Array) {
    const std::size_t n = src.size();
    // Stops an empty array before src.at(0) is touched.
    if (n == 0) return ctx.fail(invalid_length_message(0, kCommandWhat));
    std::size_t index = 0;
    if (!read_tag(kEditorCommandTags, src.at(0), index, ctx)) return false;
    // Comes after the tag, so an array holding just an unknown word is reported for the word, not
    // for its length.
    if (n == 1) return ctx.fail(invalid_length_message(1, kCommandWhat));
    if (!read_payload_by_index(index, out, src.at(1), ctx)) return false;
    // Reached after the payload was accepted, so a bad payload is reported before a surplus
    // element. out already holds the new payload by now, although the read as a whole fails.
    if (n > 2) return ctx.fail(too_long_message(src, ctx, n, 2));
    return true;
  }
  return ctx.fail(invalid_type_message(src.found(), kCommandWhat));
}

// Builds the object form as a JsonValue. Text in declaration order does not pass through here;
// write_editor_command_text lays it out directly.
JsonValue write_command(const EditorCommand& command) {
  JsonValue out = JsonValue::object();
  out["type"] = std::string(command.tag());
  out["payload"] = std::visit(
      [](const auto& p) -> JsonValue {
        using P = std::decay_t<decltype(p)>;
        return write_record(*kPayloadDesc<P>, p);
      },
      command.payload);
  return out;
}

// Turns the result of a read into an expected: the message is moved out of ctx on failure, and a
// partly filled value is dropped. T is deduced from an rvalue, so callers pass std::move(out).
template <class T>
std::expected<T, std::string> finish(bool ok, T&& value, ReadContext& ctx) {
  if (!ok) return std::unexpected(std::move(ctx.error));
  return std::move(value);
}

// Shared by the two entry points that take a variant index from outside.
std::string bad_index_message(std::size_t index) {
  std::string m = "no editor command has the variant index ";
  append_integer(m, static_cast<std::uint64_t>(index));
  return m;
}

}  // namespace

// These five records are plain field lists, so the macro can define their codecs from the
// description. InsertPlacement and EditorCommand carry a tag that selects the record, and their
// codecs are written out by hand below.
ZELVANE_DEFINE_RECORD_CODEC(ElementRef, kElementRef)
ZELVANE_DEFINE_RECORD_CODEC(PlannedElementMove, kPlannedElementMove)
ZELVANE_DEFINE_RECORD_CODEC(PlannedTrackCreation, kPlannedTrackCreation)
ZELVANE_DEFINE_RECORD_CODEC(ElementUpdatePatch, kElementUpdatePatch)
ZELVANE_DEFINE_RECORD_CODEC(CreateTimelineElement, kCreateTimelineElement)

bool Codec<InsertPlacement>::read(InsertPlacement& out, const JsonView& src, ReadContext& ctx) {
  return read_insert_placement(out, src, ctx);
}
bool Codec<InsertPlacement>::read(InsertPlacement& out, const BufferedView& src, ReadContext& ctx) {
  return read_insert_placement(out, src, ctx);
}
JsonValue Codec<InsertPlacement>::write(const InsertPlacement& record) { return write_insert_placement(record); }
// Declaration order is written straight to text. Any other order goes through the JsonValue form,
// whose text append_json_text produces.
void Codec<InsertPlacement>::write_text(const InsertPlacement& record, std::string& out, KeyOrder order) {
  if (order != KeyOrder::Declaration) {
    append_json_text(out, write_insert_placement(record));
    return;
  }
  // Here the check comes before the visit, because the word is needed first. It also stops a
  // valueless variant, whose index is variant_npos.
  ZELVANE_CHECK(record.mode.index() < std::size(kPlacementModeWords));
  const std::string_view mode = kPlacementModeWords[record.mode.index()];
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The tag is handed over with the record so that it ends up in the same object as the
        // fields. An alternative without a branch here would append nothing and leave the
        // surrounding text incomplete.
        if constexpr (std::is_same_v<V, Explicit>) write_record_text(kExplicit, v, out, order, mode, "mode");
        if constexpr (std::is_same_v<V, Auto>) write_record_text(kAuto, v, out, order, mode, "mode");
        if constexpr (std::is_same_v<V, FirstAvailable>)
          write_record_text(kFirstAvailable, v, out, order, mode, "mode");
        if constexpr (std::is_same_v<V, PreferIndex>) write_record_text(kPreferIndex, v, out, order, mode, "mode");
      },
      record.mode);
}

bool Codec<EditorCommand>::read(EditorCommand& out, const JsonView& src, ReadContext& ctx) {
  return read_command(out, src, ctx);
}
bool Codec<EditorCommand>::read(EditorCommand& out, const BufferedView& src, ReadContext& ctx) {
  return read_command(out, src, ctx);
}
JsonValue Codec<EditorCommand>::write(const EditorCommand& record) { return write_command(record); }
// Same split as for InsertPlacement: only declaration order has a direct text writer, and other
// orders are written from the JsonValue form.
void Codec<EditorCommand>::write_text(const EditorCommand& record, std::string& out, KeyOrder order) {
  if (order != KeyOrder::Declaration) {
    append_json_text(out, write_command(record));
    return;
  }
  write_editor_command_text(record, out);
}

// Writes the command in declaration order, optionally with one extra member in front. With tag_key
// "kind" and tag_word "edit" the text starts {"kind":"edit","type": and with an empty tag_key it
// starts {"type": and tag_word is ignored. The caller must choose a tag_key other than "type" and
// "payload", or the object would hold that key twice.
void write_editor_command_text(const EditorCommand& command, std::string& out, std::string_view tag_key,
                               std::string_view tag_word) {
  out.push_back('{');
  if (!tag_key.empty()) {
    append_json_string(out, tag_key);
    out.push_back(':');
    append_json_string(out, tag_word);
    out.push_back(',');
  }
  // The two fixed keys contain nothing to escape, so they are appended as literals with their
  // quotes. The tag and the payload go through the JSON writers.
  out += "\"type\":";
  append_json_string(out, command.tag());
  out += ",\"payload\":";
  std::visit(
      [&out](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        // The order is fixed here, not a parameter, so callers that want another order have to use
        // Codec<EditorCommand>::write_text.
        write_record_text(*kPayloadDesc<P>, p, out, KeyOrder::Declaration);
      },
      command.payload);
  out.push_back('}');
}

// Reads one command in its envelope from a parsed value. ctx lives for this call alone, so no mode
// or message carries over from one read to the next.
std::expected<EditorCommand, std::string> editor_command_from_value(const JsonValue& value) {
  ReadContext ctx;
  EditorCommand out;
  const bool ok = read_command(out, JsonView(value), ctx);
  return finish(ok, std::move(out), ctx);
}

std::expected<EditorCommand, std::string> editor_command_from_text(std::string_view text) {
  ReadContext ctx;
  EditorCommand out;
  // The command is read inside the callback, while read_json_text has the parsed value at hand;
  // out and ctx outlive it. A failure from either the text or the command ends up as ok being
  // false.
  const bool ok = read_json_text(text, ctx, [&](const JsonView& src) { return read_command(out, src, ctx); });
  return finish(ok, std::move(out), ctx);
}

// Reads a list through the vector codec, which brings each element to Codec<EditorCommand>. One
// bad command fails the whole list, and the commands read before it are not returned.
std::expected<std::vector<EditorCommand>, std::string> editor_command_list_from_value(const JsonValue& value) {
  ReadContext ctx;
  std::vector<EditorCommand> out;
  const bool ok = Codec<std::vector<EditorCommand>>::read(out, JsonView(value), ctx);
  return finish(ok, std::move(out), ctx);
}

std::expected<std::vector<EditorCommand>, std::string> editor_command_list_from_content(const BufferedValue& value) {
  ReadContext ctx;
  // The mode is set for the whole read, not by a BufferedScope, since the value was buffered to
  // begin with. One effect is that an array-form command may give its tag as a variant index.
  ctx.buffered = true;
  std::vector<EditorCommand> out;
  const bool ok = Codec<std::vector<EditorCommand>>::read(out, BufferedView(value), ctx);
  return finish(ok, std::move(out), ctx);
}

// Reads a payload without its envelope, for a caller that already knows which command it is. The
// index counts the alternatives of EditorCommandPayload, as editor_command_index returns it for a
// tag.
std::expected<EditorCommand, std::string> editor_command_payload_from_value(std::size_t index,
                                                                            const JsonValue& payload) {
  // Needed before the dispatch, which would otherwise read past the end of the reader table.
  if (index >= kEditorCommandCount) return std::unexpected(bad_index_message(index));
  ReadContext ctx;
  EditorCommand out;
  const bool ok = read_payload_by_index(index, out, JsonView(payload), ctx);
  return finish(ok, std::move(out), ctx);
}

// The buffered counterpart of editor_command_payload_from_value, with the same index rule; the
// payload is read in buffered mode from its first member on.
std::expected<EditorCommand, std::string> editor_command_payload_from_content(std::size_t index,
                                                                              const BufferedValue& payload) {
  if (index >= kEditorCommandCount) return std::unexpected(bad_index_message(index));
  ReadContext ctx;
  ctx.buffered = true;
  EditorCommand out;
  const bool ok = read_payload_by_index(index, out, BufferedView(payload), ctx);
  return finish(ok, std::move(out), ctx);
}

}  // namespace zelvane::project_model
