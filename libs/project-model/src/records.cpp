/*
 * Gives the project records their shared behaviour: a heap-held JSON value with deep copies, the
 * word list for each of several enums, and field access on whichever body a timeline element
 * holds. The codecs turn a word's position into an enum value, so array order and enumerator order
 * must change together. The element accessors dispatch on the body and do not consult the type, so
 * whoever changes one must keep the other in step.
 */
#include "zelvane/project_model/records.h"

#include <array>
#include <utility>

#include "zelvane/base/check.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {

// JsonBox --------------------------------------------------------------------

// An empty pointer stands for null, so default construction and moves never allocate.
JsonBox::JsonBox() = default;
// Allocates even when the value is null, so a null box may hold either an empty pointer or a
// stored null. Code must go through get and not infer null from the pointer.
JsonBox::JsonBox(const JsonValue& value) : value_(std::make_unique<JsonValue>(value)) {}
JsonBox::JsonBox(JsonValue&& value) : value_(std::make_unique<JsonValue>(std::move(value))) {}
JsonBox::JsonBox(const JsonBox& other) : value_(other.value_ ? std::make_unique<JsonValue>(*other.value_) : nullptr) {}
JsonBox::JsonBox(JsonBox&& other) noexcept = default;
JsonBox& JsonBox::operator=(const JsonBox& other) {
  // The new copy is built before the old value is released, so if copying throws, this box keeps
  // what it had.
  if (this != &other) value_ = other.value_ ? std::make_unique<JsonValue>(*other.value_) : nullptr;
  return *this;
}
// The source is left with an empty pointer and therefore reads as null afterwards.
JsonBox& JsonBox::operator=(JsonBox&& other) noexcept = default;
JsonBox::~JsonBox() = default;
const JsonValue& JsonBox::get() const {
  // One shared null serves empty boxes, so reading them allocates nothing. A reference obtained
  // this way does not follow the box if it is filled later.
  static const JsonValue kNull;
  return value_ ? *value_ : kNull;
}
JsonValue& JsonBox::get() {
  // The caller may write through the reference, so an empty box needs storage of its own here.
  // Even a plain read through a non-const box allocates.
  if (!value_) value_ = std::make_unique<JsonValue>();
  return *value_;
}
// Comparing through get makes an empty box and one holding a stored null look the same.
bool operator==(const JsonBox& a, const JsonBox& b) { return strict_equal(a.get(), b.get()); }

// Words -------------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 8> kElementTypeWords = {"video",   "image",   "audio",   "text",
                                                               "sticker", "graphic", "htmlcss", "effect"};
// Position is meaning: graphic at position 3 stands for TrackType value 3 and also selects row 3
// of the track descriptions.
constexpr std::array<std::string_view, 5> kTrackTypeWords = {"video", "text", "audio", "graphic", "effect"};
constexpr std::array<std::string_view, 2> kCanvasSizeModeWords = {"preset", "custom"};
constexpr std::array<std::string_view, 2> kBackgroundTypeWords = {"color", "blur"};
constexpr std::array<std::string_view, 4> kTrackMatteModeWords = {"alpha", "luma", "alphaInvert", "lumaInvert"};
constexpr std::array<std::string_view, 2> kElementSourceTypeWords = {"upload", "library"};
constexpr std::array<std::string_view, 4> kEffectPlacementWords = {"intro", "outro", "full", "combo"};
constexpr std::array<std::string_view, 3> kTransitionDirectionWords = {"in", "out", "combo"};
}  // namespace

template <>
std::span<const std::string_view> enum_words<ElementType>() {
  // The span refers to a constexpr array with static storage, so it stays valid after the call.
  return kElementTypeWords;
}
template <>
std::span<const std::string_view> enum_words<TrackType>() {
  return kTrackTypeWords;
}
template <>
std::span<const std::string_view> enum_words<CanvasSizeMode>() {
  return kCanvasSizeModeWords;
}
template <>
std::span<const std::string_view> enum_words<BackgroundType>() {
  return kBackgroundTypeWords;
}
template <>
std::span<const std::string_view> enum_words<TrackMatteMode>() {
  return kTrackMatteModeWords;
}
template <>
std::span<const std::string_view> enum_words<ElementSourceType>() {
  return kElementSourceTypeWords;
}
template <>
std::span<const std::string_view> enum_words<EffectPlacement>() {
  return kEffectPlacementWords;
}
template <>
std::span<const std::string_view> enum_words<TransitionDirection>() {
  return kTransitionDirectionWords;
}

// TimelineElement ---------------------------------------------------------------

std::size_t body_index_of(ElementType type) {
  // The first two types, video and image, share body 0, so later types sit one lower than their
  // own number: text is type 3 and maps to 2, effect is type 7 and maps to 6.
  static constexpr std::array<std::size_t, 8> kIndex = {0, 0, 1, 2, 3, 4, 5, 6};
  const auto index = static_cast<std::size_t>(type);
  ZELVANE_CHECK(index < kIndex.size());
  return kIndex[index];
}

namespace {
// Self deduces to a const or non-const element, so one helper serves both kinds of accessor.
// decltype(auto) passes a returned reference through instead of copying the field.
template <class Self, class F>
decltype(auto) visit_body(Self& self, F&& f) {
  return std::visit(std::forward<F>(f), self.body);
}
}  // namespace

TimelineElement::TimelineElement() = default;
// Stores both arguments as given, so the caller must choose a body that fits the type.
TimelineElement::TimelineElement(ElementType element_type, ElementBody element_body)
    : type(element_type), body(std::move(element_body)) {}
TimelineElement::TimelineElement(const TimelineElement& other) = default;
TimelineElement::TimelineElement(TimelineElement&& other) noexcept = default;
TimelineElement& TimelineElement::operator=(const TimelineElement& other) = default;
TimelineElement& TimelineElement::operator=(TimelineElement&& other) noexcept = default;
TimelineElement::~TimelineElement() = default;
bool operator==(const TimelineElement& a, const TimelineElement& b) = default;

const std::string& TimelineElement::id() const {
  // The explicit return type is needed: without it the lambda would return a copy and the accessor
  // a dangling reference. The reference lasts until the body is replaced.
  return visit_body(*this, [](const auto& b) -> const std::string& { return b.id; });
}
std::string& TimelineElement::id() {
  return visit_body(*this, [](auto& b) -> std::string& { return b.id; });
}
const std::string& TimelineElement::name() const {
  return visit_body(*this, [](const auto& b) -> const std::string& { return b.name; });
}
std::string& TimelineElement::name() {
  return visit_body(*this, [](auto& b) -> std::string& { return b.name; });
}
bool& TimelineElement::hidden() {
  return visit_body(*this, [](auto& b) -> bool& { return b.hidden; });
}
Ticks TimelineElement::duration() const {
  return visit_body(*this, [](const auto& b) { return b.duration; });
}
Ticks& TimelineElement::duration() {
  return visit_body(*this, [](auto& b) -> Ticks& { return b.duration; });
}
Ticks TimelineElement::start_time() const {
  return visit_body(*this, [](const auto& b) { return b.start_time; });
}
Ticks& TimelineElement::start_time() {
  return visit_body(*this, [](auto& b) -> Ticks& { return b.start_time; });
}
bool TimelineElement::hidden() const {
  return visit_body(*this, [](const auto& b) { return b.hidden; });
}
const ParamMap& TimelineElement::params() const {
  return visit_body(*this, [](const auto& b) -> const ParamMap& { return b.params; });
}
ParamMap& TimelineElement::params() {
  return visit_body(*this, [](auto& b) -> ParamMap& { return b.params; });
}
const std::optional<ElementAnimations>& TimelineElement::animations() const {
  return visit_body(*this, [](const auto& b) -> const std::optional<ElementAnimations>& { return b.animations; });
}
std::optional<ElementAnimations>& TimelineElement::animations() {
  return visit_body(*this, [](auto& b) -> std::optional<ElementAnimations>& { return b.animations; });
}

}  // namespace zelvane::project_model
