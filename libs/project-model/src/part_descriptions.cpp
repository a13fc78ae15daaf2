// Descriptions of the parts that elements carry: effects, transitions,
// retiming, keyframe animations, masks, matte, drop shadow, difference key.
#include "codec_define.h"
#include "presence_shorthand.h"

namespace zelvane::project_model {

namespace {

constexpr Field<EffectTiming> kEffectTimingFields[] = {
    field<&EffectTiming::placement>("placement", R),
    field<&EffectTiming::duration>("duration", R),
};
// Computed at compile time from the table above, so the order is derived afresh when a field is
// added or moved there.
constexpr auto kEffectTimingOrder = key_order(kEffectTimingFields);
constexpr RecordDesc<EffectTiming> kEffectTiming{"EffectTiming", kEffectTimingFields, kEffectTimingOrder};

// Only id and type are Required. The other fields split into two kinds: params and enabled are
// Defaulted, while timing is Optional.
constexpr Field<EffectInstance> kEffectInstanceFields[] = {
    field<&EffectInstance::id>("id", R),         field<&EffectInstance::type>("type", R),
    field<&EffectInstance::params>("params", D), field<&EffectInstance::enabled>("enabled", D),
    field<&EffectInstance::timing>("timing", O),
};
constexpr auto kEffectInstanceOrder = key_order(kEffectInstanceFields);
constexpr RecordDesc<EffectInstance> kEffectInstance{"EffectInstance", kEffectInstanceFields, kEffectInstanceOrder};

// Has the same first four fields as EffectInstance, but here duration and direction are Required
// too.
constexpr Field<TransitionInstance> kTransitionInstanceFields[] = {
    field<&TransitionInstance::id>("id", R),
    field<&TransitionInstance::type>("type", R),
    field<&TransitionInstance::params>("params", D),
    field<&TransitionInstance::enabled>("enabled", D),
    field<&TransitionInstance::duration>("duration", R),
    field<&TransitionInstance::direction>("direction", R),
};
constexpr auto kTransitionInstanceOrder = key_order(kTransitionInstanceFields);
constexpr RecordDesc<TransitionInstance> kTransitionInstance{"TransitionInstance", kTransitionInstanceFields,
                                                             kTransitionInstanceOrder};

// A point needs both its time and its speed. The ease is Optional and has its own codec further
// down, as it is an array and not a record.
constexpr Field<SpeedRampPoint> kSpeedRampPointFields[] = {
    field<&SpeedRampPoint::time>("time", R),
    field<&SpeedRampPoint::speed>("speed", R),
    field<&SpeedRampPoint::ease>("ease", O),
};
constexpr auto kSpeedRampPointOrder = key_order(kSpeedRampPointFields);
constexpr RecordDesc<SpeedRampPoint> kSpeedRampPoint{"SpeedRampPoint", kSpeedRampPointFields, kSpeedRampPointOrder};

// The quoted names are the keys in the JSON and differ in style from the members, as with
// maintainPitch and maintain_pitch. Renaming a member leaves the format alone, while changing the
// string changes it.
constexpr Field<RetimeConfig> kRetimeConfigFields[] = {
    field<&RetimeConfig::rate>("rate", R),
    field<&RetimeConfig::maintain_pitch>("maintainPitch", O),
    field<&RetimeConfig::speed_curve>("speedCurve", O),
    field<&RetimeConfig::speed_ramp>("speedRamp", O),
    field<&RetimeConfig::use_optical_flow>("useOpticalFlow", O),
};
constexpr auto kRetimeConfigOrder = key_order(kRetimeConfigFields);
constexpr RecordDesc<RetimeConfig> kRetimeConfig{"RetimeConfig", kRetimeConfigFields, kRetimeConfigOrder};

constexpr Field<CurveHandle> kCurveHandleFields[] = {
    field<&CurveHandle::dt>("dt", R),
    field<&CurveHandle::dv>("dv", R),
};
constexpr auto kCurveHandleOrder = key_order(kCurveHandleFields);
constexpr RecordDesc<CurveHandle> kCurveHandle{"CurveHandle", kCurveHandleFields, kCurveHandleOrder};

// The two handles are Optional independently of each other, so a key may carry just one of them.
constexpr Field<ScalarAnimationKey> kScalarAnimationKeyFields[] = {
    field<&ScalarAnimationKey::id>("id", R),
    field<&ScalarAnimationKey::time>("time", R),
    field<&ScalarAnimationKey::value>("value", R),
    field<&ScalarAnimationKey::segment_to_next>("segmentToNext", D),
    field<&ScalarAnimationKey::tangent_mode>("tangentMode", D),
    field<&ScalarAnimationKey::left_handle>("leftHandle", O),
    field<&ScalarAnimationKey::right_handle>("rightHandle", O),
};
constexpr auto kScalarAnimationKeyOrder = key_order(kScalarAnimationKeyFields);
constexpr RecordDesc<ScalarAnimationKey> kScalarAnimationKey{"ScalarAnimationKey", kScalarAnimationKeyFields,
                                                             kScalarAnimationKeyOrder};

// The single field is Defaulted and not Required, so a channel may leave out its keys.
constexpr Field<ScalarChannel> kScalarChannelFields[] = {
    field<&ScalarChannel::keys>("keys", D),
};
constexpr auto kScalarChannelOrder = key_order(kScalarChannelFields);
constexpr RecordDesc<ScalarChannel> kScalarChannel{"ScalarChannel", kScalarChannelFields, kScalarChannelOrder};

constexpr Field<ElementMask> kElementMaskFields[] = {
    field<&ElementMask::id>("id", R),
    field<&ElementMask::type>("type", R),
    field<&ElementMask::params>("params", D),
};
constexpr auto kElementMaskOrder = key_order(kElementMaskFields);
constexpr RecordDesc<ElementMask> kElementMask{"ElementMask", kElementMaskFields, kElementMaskOrder};

// Both source ids are Optional one by one. The table has no way to tie them together, so it sets
// no rule on giving both or neither.
constexpr Field<TrackMatteConfig> kTrackMatteConfigFields[] = {
    field<&TrackMatteConfig::source_element_id>("sourceElementId", O),
    field<&TrackMatteConfig::source_track_id>("sourceTrackId", O),
    field<&TrackMatteConfig::mode>("mode", R),
    field<&TrackMatteConfig::hide_source>("hideSource", O),
};
constexpr auto kTrackMatteConfigOrder = key_order(kTrackMatteConfigFields);
constexpr RecordDesc<TrackMatteConfig> kTrackMatteConfig{"TrackMatteConfig", kTrackMatteConfigFields,
                                                         kTrackMatteConfigOrder};

// Every field is Required, so a shadow cannot be given in part.
constexpr Field<DropShadow> kDropShadowFields[] = {
    field<&DropShadow::color>("color", R),      field<&DropShadow::opacity>("opacity", R),
    field<&DropShadow::offset_x>("offsetX", R), field<&DropShadow::offset_y>("offsetY", R),
    field<&DropShadow::blur>("blur", R),
};
constexpr auto kDropShadowOrder = key_order(kDropShadowFields);
constexpr RecordDesc<DropShadow> kDropShadow{"DropShadow", kDropShadowFields, kDropShadowOrder};

// Only the threshold is Required; the other two can be left out one by one.
constexpr Field<DifferenceKey> kDifferenceKeyFields[] = {
    field<&DifferenceKey::threshold>("threshold", R),
    field<&DifferenceKey::smoothness>("smoothness", O),
    field<&DifferenceKey::reference_time>("referenceTime", O),
};
constexpr auto kDifferenceKeyOrder = key_order(kDifferenceKeyFields);
constexpr RecordDesc<DifferenceKey> kDifferenceKey{"DifferenceKey", kDifferenceKeyFields, kDifferenceKeyOrder};

}  // namespace

// These lines stand outside the unnamed namespace because the codecs are used from other files,
// while the tables stay private to this one. A new record needs its line here as well as its three
// constants. The channel codec must come before the animation code below, which calls its read,
// write and write_text.
ZELVANE_DEFINE_RECORD_CODEC(EffectTiming, kEffectTiming)
ZELVANE_DEFINE_RECORD_CODEC(EffectInstance, kEffectInstance)
ZELVANE_DEFINE_RECORD_CODEC(TransitionInstance, kTransitionInstance)
ZELVANE_DEFINE_RECORD_CODEC(SpeedRampPoint, kSpeedRampPoint)
ZELVANE_DEFINE_RECORD_CODEC(RetimeConfig, kRetimeConfig)
ZELVANE_DEFINE_RECORD_CODEC(CurveHandle, kCurveHandle)
ZELVANE_DEFINE_RECORD_CODEC(ScalarAnimationKey, kScalarAnimationKey)
ZELVANE_DEFINE_RECORD_CODEC(ScalarChannel, kScalarChannel)
ZELVANE_DEFINE_RECORD_CODEC(ElementMask, kElementMask)
ZELVANE_DEFINE_RECORD_CODEC(TrackMatteConfig, kTrackMatteConfig)
ZELVANE_DEFINE_RECORD_CODEC(DropShadow, kDropShadow)
ZELVANE_DEFINE_RECORD_CODEC(DifferenceKey, kDifferenceKey)

// Speed-ramp ease: an array of exactly four numbers ---------------------------------

namespace {
// Used for both a wrong kind and a short array. The 4 is plain text, whereas the loop below takes
// its bound from out.size(), so the two have to change together.
constexpr std::string_view kEaseExpected = "an array of length 4";

// One template serves both view types, which offer the same kind, size, at and found calls. On
// failure, out may already hold the numbers read so far.
template <class Src>
bool read_ease(SpeedRampEase& out, const Src& src, ReadContext& ctx) {
  if (src.kind() != ValueKind::Array) return ctx.fail(invalid_type_message(src.found(), kEaseExpected));
  const std::size_t n = src.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The length is tested one element at a time, so an error in an early element is reported
    // before a missing later one. For [1, 2] the loop stops at i = 2 with "invalid length 2,
    // expected an array of length 4".
    if (i >= n) return ctx.fail(invalid_length_message(i, kEaseExpected));
    if (!Codec<double>::read(out[i], src.at(i), ctx)) return false;
  }
  // Surplus elements are reported only after the expected ones have been read, so a bad number
  // among those takes precedence.
  if (n > out.size()) return ctx.fail(too_long_message(src, ctx, n, out.size()));
  return true;
}
}  // namespace

// The template is local to this file, so these two overloads are what other code can call, one for
// each view type.
bool Codec<SpeedRampEase>::read(SpeedRampEase& out, const JsonView& src, ReadContext& ctx) {
  return read_ease(out, src, ctx);
}
bool Codec<SpeedRampEase>::read(SpeedRampEase& out, const BufferedView& src, ReadContext& ctx) {
  return read_ease(out, src, ctx);
}
// Builds the array as a tree, while write_text below puts it straight into the output without one.
JsonValue Codec<SpeedRampEase>::write(const SpeedRampEase& ease) {
  JsonValue out = JsonValue::array();
  for (double v : ease) out.push_back(float_value(v));
  return out;
}
// The order argument is left unnamed because an array has no keys to arrange.
void Codec<SpeedRampEase>::write_text(const SpeedRampEase& ease, std::string& out, KeyOrder) {
  out.push_back('[');
  for (std::size_t i = 0; i < ease.size(); ++i) {
    if (i) out.push_back(',');
    Codec<double>::write_text(ease[i], out);
  }
  out.push_back(']');
}

// Element animations: an object of channels -----------------------------------------

namespace {
// Keys are free channel names and not a fixed set of fields, so no description table applies and
// no name is rejected here. {"x":{"keys":[]}} gives one entry named x.
template <class Src>
bool read_animations(ElementAnimations& out, const Src& src, ReadContext& ctx) {
  if (src.kind() != ValueKind::Object) {
    return ctx.fail(invalid_type_message(src.found(), "struct ElementAnimations"));
  }
  // The entry count comes from the input, so it passes through capped_reserve before memory is set
  // aside for it.
  out.reserve(capped_reserve<std::pair<std::string, ScalarChannel>>(src.size()));
  return src.for_each_entry([&](std::string_view name, const Src& value) {
    ScalarChannel channel;
    // A failed channel makes the callback return false, and the result of for_each_entry becomes
    // the result of the whole read. Channels stored before that stay in out.
    if (!Codec<ScalarChannel>::read(channel, value, ctx)) return false;
    // A repeated name is not an error: the later channel replaces the earlier one. The name is
    // copied into a string of its own because the callback gets only a view.
    out.insert_or_assign(std::string(name), std::move(channel));
    return true;
  });
}
}  // namespace

bool Codec<ElementAnimations>::read(ElementAnimations& out, const JsonView& src, ReadContext& ctx) {
  return read_animations(out, src, ctx);
}
bool Codec<ElementAnimations>::read(ElementAnimations& out, const BufferedView& src, ReadContext& ctx) {
  return read_animations(out, src, ctx);
}
JsonValue Codec<ElementAnimations>::write(const ElementAnimations& animations) {
  JsonValue out = JsonValue::object();
  // Refers to the object inside out, so the entries go straight into the result.
  auto& dst = out.get_ref<JsonValue::object_t&>();
  for (const auto& [name, channel] : animations) dst.emplace(name, Codec<ScalarChannel>::write(channel));
  return out;
}
// The requested order is passed on only to the channels, which have keys of their own. The channel
// names go through write_sorted_map_text, which is not given it.
void Codec<ElementAnimations>::write_text(const ElementAnimations& animations, std::string& out, KeyOrder order) {
  write_sorted_map_text(animations, out, [order](const ScalarChannel& c, std::string& o) {
    Codec<ScalarChannel>::write_text(c, o, order);
  });
}

}  // namespace zelvane::project_model
