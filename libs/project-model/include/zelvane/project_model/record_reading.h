#pragma once
// The one reading (and writing) engine of the project document's records.
//
// Vocabulary
//   Source     where a value is read from: JsonView (a parsed JsonValue) or
//              BufferedView (a BufferedValue). Both present null, booleans,
//              the three number kinds, strings, arrays and objects.
//   Mode       ReadContext::buffered. Direct reading is the document value
//              itself; buffered reading is everything below a tagged record's
//              tag (track bodies, background bodies, elements and all their
//              parts, command payloads held before their tag). Buffered
//              reading differs in three points only: an over-long array form
//              fails with "invalid length L, expected N elements in sequence"
//              (direct: "... expected fewer elements in array"); a tag may be
//              an unsigned integer picking the variant by position; an
//              enumeration word's one-entry object may carry {} instead of null.
//              A BufferedView always reads in buffered mode; a JsonView reads
//              in the mode of the context, and a tagged record switches the
//              context to buffered for its body.
//   Codec<T>   how one member type is read and written: `static bool read(T&,
//              const Src&, ReadContext&)` for each source (false after
//              ctx.fail(message)), `static JsonValue write(const T&)` and
//              optionally `static void write_text(const T&, std::string&,
//              KeyOrder)` (compact JSON text straight from the record, members
//              in byte or declaration order; see KeyOrder). Built in:
//              std::string ("a string"), bool ("a boolean"), std::int64_t/Ticks
//              ("i64"), std::int32_t ("i32"), std::uint32_t ("u32"),
//              std::uint64_t ("u64"), double ("f64"), float ("f32", text in
//              its shortest float form),
//              JsonBox (any value), ParamMap and unordered_map<string,
//              JsonBox> ("a map"), std::vector<T> ("a sequence"),
//              std::optional<T> (null is none), every enumeration that has
//              enum_words<E>() (word rule, "string or map"), and every record
//              type that has a Codec specialisation (see RecordDesc below).
//   RecordDesc the description of a record: the name its messages use, its
//              fields in declaration order (= array-form order) and, optionally,
//              key_order(fields) so that writers append keys in byte order.
//   Field      one member: its key, its presence class and its codec.
//              Required: must be given (null is a type error).
//              Optional: absent or null is none; written only when present.
//              Defaulted: absent keeps the record's default member
//              initialiser; null is a type error; always written.
//              DefaultedOmitEmpty: as Defaulted, written only when not empty.
//              OptionalWrittenNull: read as Optional; always written, as null
//              when absent.
//
// Describing a record (the whole of what a new record needs):
//
//   struct MovePayload { std::string element_id; Ticks to = 0; std::optional<bool> snap; };
//   constexpr Field<MovePayload> kMoveFields[] = {
//       field<&MovePayload::element_id>("elementId", Presence::Required),
//       field<&MovePayload::to>("to", Presence::Required),
//       field<&MovePayload::snap>("snap", Presence::Optional),
//   };
//   constexpr auto kMoveOrder = key_order(kMoveFields);
//   constexpr RecordDesc<MovePayload> kMoveDesc{"MovePayload", kMoveFields, kMoveOrder};
//   ZELVANE_RECORD_CODEC(MovePayload, kMoveDesc)   // next line, at namespace zelvane::project_model
//
// A record used beyond one source file has its codec compiled once instead:
// ZELVANE_DECLARE_RECORD_CODEC(MovePayload) in a header, and in one source of
// this library ZELVANE_DEFINE_RECORD_CODEC(MovePayload, kMoveDesc)
// (src/codec_define.h), which defines both readers and both writers.
//
// The project's own records (CanvasSize, Background, FrameRate, SpeedRampPoint,
// TimelineElement, ...) have codecs declared in record_codecs.h, so they can be
// members of such records. Enumerations need enum_words<E>() specialised.
//
// after which MovePayload works as a member type of other records and:
//
//   auto payload = read_value<MovePayload>(json_value);        // direct
//   auto payload = read_value<MovePayload>(buffered_value);    // buffered
//   JsonValue out = write_value(payload_record);
//   std::string text; Codec<MovePayload>::write_text(payload_record, text);
//
// A payload met before its tag: copy it with BufferedValue::from_json (or
// parse_text for document order and repeated keys) and read it later with
// read_value<Payload>(buffered).
//
// A field may name its codec: field<&R::m, MyCodec>("key", presence), e.g. for
// a member whose non-matching message differs from its type's usual one.
// Describe nested records before the records that hold them. A variant body's
// name is the text after "struct " in its messages ("variant Track::Video").
//
// Tagged records: read_tagged(name, words, source, ctx, body) settles the tag
// ("type"; read_tagged_by takes another tag key) first, then calls
// body(index, body_view) with the context switched to buffered; read_enum_word
// reads an enumeration word, read_tag a tag value, lookup_word a bare word; all
// give the exact messages of the reading rules (messages.h builds them).
//
// Rules the engine applies for every record: object form visits entries in
// the source's order; unknown keys are skipped unseen; a member met twice
// fails with "duplicate field"; a failing value ends the read at once; then
// the first missing required member in declaration order fails with "missing
// field". Array form reads element i as field i; running out before a
// required field (before any field, for ArrayForm::EveryField) fails with
// "invalid length i, expected struct Name with N elements". Anything else fails with "invalid type: {found}, expected struct
// Name". Lists, maps and buffers reserve at most 1 MiB up front.
//
// Everything here is pure: no state, no locks, any thread. Nothing throws.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/messages.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {

// ---------------------------------------------------------------------------
// Read context and sources

struct ReadContext {
  std::string error;
  bool buffered = false;
  // The reader owns the source value (the taking-over flavour): texts and
  // uninterpreted values are moved out of it instead of copied.
  bool take_over = false;

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

// Switches a context to buffered mode for a scope.
class BufferedScope {
 public:
  explicit BufferedScope(ReadContext& ctx) : ctx_(ctx), saved_(ctx.buffered) { ctx.buffered = true; }
  ~BufferedScope() { ctx_.buffered = saved_; }
  BufferedScope(const BufferedScope&) = delete;
  BufferedScope& operator=(const BufferedScope&) = delete;

 private:
  ReadContext& ctx_;
  bool saved_;
};

inline constexpr std::size_t kReserveCapBytes = std::size_t{1} << 20;

template <class T>
[[nodiscard]] constexpr std::size_t capped_reserve(std::size_t n) {
  return std::min(n, kReserveCapBytes / sizeof(T));
}

// A view of a parsed JsonValue, or of one value of a JsonTape (json_tape.h),
// which reads exactly as the parsed value of the tape's text would. `offset`
// drops leading array elements (the tag of an array-form tagged record);
// `skip_key` hides one object entry (the tag of an object-form tagged record).
class JsonView {
 public:
  explicit JsonView(const JsonValue& v, std::uint32_t offset = 0, std::string_view skip_key = {})
      : v_(&v), offset_(offset), skip_key_(skip_key) {}
  JsonView(const JsonTape& tape, JsonTape::Index node, std::uint32_t offset = 0, std::string_view skip_key = {})
      : v_(&no_value()), tape_(&tape), node_(node), offset_(offset), skip_key_(skip_key) {}

  [[nodiscard]] ValueKind kind() const {
    if (tape_) return tape_->kind(node_);
    using T = JsonValue::value_t;
    switch (v_->type()) {
      case T::boolean: return ValueKind::Bool;
      case T::number_unsigned: return ValueKind::Unsigned;
      // The parser keeps non-negative integers unsigned; a value built in code may not.
      case T::number_integer:
        return v_->get_ref<const JsonValue::number_integer_t&>() < 0 ? ValueKind::Negative : ValueKind::Unsigned;
      case T::number_float: return ValueKind::Float;
      case T::string: return ValueKind::String;
      case T::array: return ValueKind::Array;
      case T::object: return ValueKind::Object;
      default: return ValueKind::Null;
    }
  }
  [[nodiscard]] bool as_bool() const {
    return tape_ ? tape_->as_bool(node_) : v_->get_ref<const JsonValue::boolean_t&>();
  }
  [[nodiscard]] std::uint64_t as_unsigned() const {
    if (tape_) return tape_->as_unsigned(node_);
    if (v_->is_number_integer()) return static_cast<std::uint64_t>(v_->get_ref<const JsonValue::number_integer_t&>());
    return v_->get_ref<const JsonValue::number_unsigned_t&>();
  }
  [[nodiscard]] std::int64_t as_negative() const {
    return tape_ ? tape_->as_negative(node_) : v_->get_ref<const JsonValue::number_integer_t&>();
  }
  [[nodiscard]] double as_float() const {
    return tape_ ? tape_->as_float(node_) : v_->get_ref<const JsonValue::number_float_t&>();
  }
  [[nodiscard]] std::string_view as_string() const {
    return tape_ ? tape_->as_string(node_) : std::string_view(v_->get_ref<const std::string&>());
  }

  [[nodiscard]] std::size_t size() const {
    if (tape_) {
      const std::size_t n = tape_->size(node_);
      if (tape_->kind(node_) == ValueKind::Array) return n - offset_;
      return n - ((!skip_key_.empty() && tape_->find(node_, skip_key_) != 0) ? 1 : 0);
    }
    if (v_->is_array()) return v_->get_ref<const JsonValue::array_t&>().size() - offset_;
    if (v_->is_object()) {
      const auto& o = v_->get_ref<const JsonValue::object_t&>();
      return o.size() - ((!skip_key_.empty() && o.find(skip_key_) != o.end()) ? 1 : 0);
    }
    return 0;
  }
  // Readers walk arrays front to back: over a tape, the view remembers the
  // last element it gave, so that walk costs one step per element.
  [[nodiscard]] JsonView at(std::size_t i) const {
    if (tape_) {
      const std::size_t want = offset_ + i;
      if (!cursor_node_ || want < cursor_index_) {
        cursor_index_ = 0;
        cursor_node_ = node_ + 1;
      }
      while (cursor_index_ < want) {
        cursor_node_ = tape_->next(cursor_node_);
        ++cursor_index_;
      }
      return JsonView(*tape_, cursor_node_);
    }
    return JsonView(v_->get_ref<const JsonValue::array_t&>()[offset_ + i]);
  }
  [[nodiscard]] JsonView rest(std::uint32_t drop) const {
    return tape_ ? JsonView(*tape_, node_, offset_ + drop, skip_key_) : JsonView(*v_, offset_ + drop, skip_key_);
  }
  [[nodiscard]] JsonView without_key(std::string_view key) const {
    return tape_ ? JsonView(*tape_, node_, offset_, key) : JsonView(*v_, offset_, key);
  }

  // f(std::string_view key, JsonView value) -> bool (false stops).
  template <class F>
  bool for_each_entry(F&& f) const {
    if (tape_) {
      return tape_->for_each_entry(node_, [&](std::string_view key, JsonTape::Index value) {
        if (!skip_key_.empty() && key == skip_key_) return true;
        return static_cast<bool>(f(key, JsonView(*tape_, value)));
      });
    }
    for (const auto& [key, item] : v_->get_ref<const JsonValue::object_t&>()) {
      if (!skip_key_.empty() && key == skip_key_) continue;
      if (!f(std::string_view(key), JsonView(item))) return false;
    }
    return true;
  }

  [[nodiscard]] JsonValue to_json() const { return tape_ ? tape_->to_json(node_) : *v_; }
  // Only for a value the reader owns (ReadContext::take_over).
  [[nodiscard]] std::string take_string() const {
    if (tape_) return std::string(tape_->as_string(node_));
    return std::move(const_cast<JsonValue*>(v_)->get_ref<std::string&>());
  }
  [[nodiscard]] JsonValue take_json() const {
    return tape_ ? tape_->to_json(node_) : std::move(*const_cast<JsonValue*>(v_));
  }
  [[nodiscard]] std::string found() const {
    if (!tape_) return describe_found(*v_);
    switch (kind()) {
      case ValueKind::Null: return std::string(kFoundNull);
      case ValueKind::Bool: return found_bool(as_bool());
      case ValueKind::Unsigned: return found_integer(as_unsigned());
      case ValueKind::Negative: return found_integer(as_negative());
      case ValueKind::Float: return found_float(as_float());
      case ValueKind::String: return found_string(as_string());
      case ValueKind::Array: return std::string(kFoundSequence);
      case ValueKind::Object: return std::string(kFoundMap);
    }
    return std::string(kFoundNull);
  }
  [[nodiscard]] bool force_buffered() const { return false; }
  // The viewed value; only for a view of a parsed value (tape() is nullptr).
  [[nodiscard]] const JsonValue& value() const { return *v_; }
  // The tape and node of a tape view (nullptr for a parsed value).
  [[nodiscard]] const JsonTape* tape() const { return tape_; }
  [[nodiscard]] JsonTape::Index node() const { return node_; }

 private:
  // A tape view's value pointer: never read, but never null either.
  static const JsonValue& no_value() {
    static const JsonValue none;
    return none;
  }
  const JsonValue* v_ = nullptr;
  const JsonTape* tape_ = nullptr;
  JsonTape::Index node_ = 0;
  std::uint32_t offset_;
  std::string_view skip_key_;
  mutable std::size_t cursor_index_ = 0;
  mutable JsonTape::Index cursor_node_ = 0;
};

// A view of a BufferedValue; always read in buffered mode.
class BufferedView {
 public:
  explicit BufferedView(const BufferedValue& v, std::uint32_t offset = 0, std::size_t skip_entry = npos)
      : v_(&v), offset_(offset), skip_entry_(skip_entry) {}
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  [[nodiscard]] ValueKind kind() const { return v_->kind(); }
  [[nodiscard]] bool as_bool() const { return v_->as_bool(); }
  [[nodiscard]] std::uint64_t as_unsigned() const { return v_->as_unsigned(); }
  [[nodiscard]] std::int64_t as_negative() const { return v_->as_negative(); }
  [[nodiscard]] double as_float() const { return v_->as_float(); }
  [[nodiscard]] const std::string& as_string() const { return v_->as_string(); }

  [[nodiscard]] std::size_t size() const {
    if (v_->kind() == ValueKind::Array) return v_->as_array().size() - offset_;
    if (v_->kind() == ValueKind::Object) return v_->as_object().size() - (skip_entry_ == npos ? 0 : 1);
    return 0;
  }
  [[nodiscard]] BufferedView at(std::size_t i) const { return BufferedView(v_->as_array()[offset_ + i]); }
  [[nodiscard]] BufferedView rest(std::uint32_t drop) const { return BufferedView(*v_, offset_ + drop, skip_entry_); }
  // Hides the one entry at `index` (the tag entry that was found).
  [[nodiscard]] BufferedView without_entry(std::size_t index) const { return BufferedView(*v_, offset_, index); }

  template <class F>
  bool for_each_entry(F&& f) const {
    const auto& entries = v_->as_object();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i == skip_entry_) continue;
      if (!f(std::string_view(entries[i].key), BufferedView(entries[i].value))) return false;
    }
    return true;
  }

  [[nodiscard]] JsonValue to_json() const { return v_->to_json(); }
  [[nodiscard]] std::string take_string() const { return v_->as_string(); }
  [[nodiscard]] JsonValue take_json() const { return v_->to_json(); }
  [[nodiscard]] std::string found() const {
    switch (v_->kind()) {
      case ValueKind::Null: return std::string(kFoundNull);
      case ValueKind::Bool: return found_bool(v_->as_bool());
      case ValueKind::Unsigned: return found_integer(v_->as_unsigned());
      case ValueKind::Negative: return found_integer(v_->as_negative());
      case ValueKind::Float: return found_float(v_->as_float());
      case ValueKind::String: return found_string(v_->as_string());
      case ValueKind::Array: return std::string(kFoundSequence);
      case ValueKind::Object: return std::string(kFoundMap);
    }
    return std::string(kFoundNull);
  }
  [[nodiscard]] bool force_buffered() const { return true; }

 private:
  const BufferedValue* v_;
  std::uint32_t offset_;
  std::size_t skip_entry_;
};

template <class Src>
[[nodiscard]] inline bool is_buffered(const Src& src, const ReadContext& ctx) {
  return ctx.buffered || src.force_buffered();
}

// The message for an array form with elements beyond the last member.
template <class Src>
[[nodiscard]] std::string too_long_message(const Src& src, const ReadContext& ctx, std::size_t length,
                                           std::size_t members) {
  return is_buffered(src, ctx) ? invalid_length_message(length, elements_in_sequence(members))
                               : invalid_length_message(length, "fewer elements in array");
}

// ---------------------------------------------------------------------------
// Codecs of the member types

template <class T, class Enable = void>
struct Codec;

// The order in which a text writer appends a record's members: Bytes (the
// byte order of the keys, the order a parsed object keeps them in) or
// Declaration (the order of the description's fields, with a tag first). The
// order is carried into nested records, lists and optionals.
enum class KeyOrder : std::uint8_t { Bytes, Declaration };

// Compact JSON text of a value through its codec: the codec's own write_text
// when it has one (given the key order when it takes one), else the text of
// its written value.
template <class C, class T>
void codec_write_text(const T& v, std::string& out, KeyOrder order = KeyOrder::Bytes) {
  if constexpr (requires { C::write_text(v, out, order); }) {
    C::write_text(v, out, order);
  } else if constexpr (requires { C::write_text(v, out); }) {
    C::write_text(v, out);
  } else {
    append_json_text(out, C::write(v));
  }
}

// An unordered map as a JSON object with its keys in byte order.
template <class Map, class WriteValue>
void write_sorted_map_text(const Map& m, std::string& out, WriteValue&& write_value) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(m.size());
  for (const auto& e : m) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  out.push_back('{');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, entries[i]->first);
    out.push_back(':');
    write_value(entries[i]->second, out);
  }
  out.push_back('}');
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <>
struct Codec<std::string> {
  template <class Src>
  static bool read(std::string& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::String) return ctx.fail(invalid_type_message(src.found(), "a string"));
    if (ctx.take_over) {
      out = src.take_string();
    } else {
      out = src.as_string();
    }
    return true;
  }
  static JsonValue write(const std::string& v) { return JsonValue(v); }
  static void write_text(const std::string& v, std::string& out) { append_json_string(out, v); }
};

template <>
struct Codec<bool> {
  template <class Src>
  static bool read(bool& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Bool) return ctx.fail(invalid_type_message(src.found(), "a boolean"));
    out = src.as_bool();
    return true;
  }
  static JsonValue write(bool v) { return JsonValue(v); }
  static void write_text(bool v, std::string& out) { out += v ? "true" : "false"; }
};

// Ticks and every signed 64-bit member.
template <>
struct Codec<std::int64_t> {
  template <class Src>
  static bool read(std::int64_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned: {
        const std::uint64_t n = src.as_unsigned();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return ctx.fail(invalid_value_message(found_integer(n), "i64"));
        }
        out = static_cast<std::int64_t>(n);
        return true;
      }
      case ValueKind::Negative: out = src.as_negative(); return true;
      default: return ctx.fail(invalid_type_message(src.found(), "i64"));
    }
  }
  // Non-negative integers are written unsigned, as the parser would read them.
  static JsonValue write(std::int64_t v) { return v >= 0 ? JsonValue(static_cast<std::uint64_t>(v)) : JsonValue(v); }
  static void write_text(std::int64_t v, std::string& out) { append_integer(out, v); }
};

template <>
struct Codec<std::int32_t> {
  template <class Src>
  static bool read(std::int32_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned: {
        const std::uint64_t n = src.as_unsigned();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
          return ctx.fail(invalid_value_message(found_integer(n), "i32"));
        }
        out = static_cast<std::int32_t>(n);
        return true;
      }
      case ValueKind::Negative: {
        const std::int64_t n = src.as_negative();
        if (n < std::numeric_limits<std::int32_t>::min())
          return ctx.fail(invalid_value_message(found_integer(n), "i32"));
        out = static_cast<std::int32_t>(n);
        return true;
      }
      default: return ctx.fail(invalid_type_message(src.found(), "i32"));
    }
  }
  static JsonValue write(std::int32_t v) {
    return v >= 0 ? JsonValue(static_cast<std::uint64_t>(v)) : JsonValue(static_cast<std::int64_t>(v));
  }
  static void write_text(std::int32_t v, std::string& out) { append_integer(out, static_cast<std::int64_t>(v)); }
};

template <>
struct Codec<std::uint32_t> {
  template <class Src>
  static bool read(std::uint32_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned: {
        const std::uint64_t n = src.as_unsigned();
        if (n > std::numeric_limits<std::uint32_t>::max()) {
          return ctx.fail(invalid_value_message(found_integer(n), "u32"));
        }
        out = static_cast<std::uint32_t>(n);
        return true;
      }
      case ValueKind::Negative: return ctx.fail(invalid_value_message(found_integer(src.as_negative()), "u32"));
      default: return ctx.fail(invalid_type_message(src.found(), "u32"));
    }
  }
  static JsonValue write(std::uint32_t v) { return JsonValue(static_cast<std::uint64_t>(v)); }
  static void write_text(std::uint32_t v, std::string& out) { append_integer(out, static_cast<std::uint64_t>(v)); }
};

template <>
struct Codec<std::uint64_t> {
  template <class Src>
  static bool read(std::uint64_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned: out = src.as_unsigned(); return true;
      case ValueKind::Negative: return ctx.fail(invalid_value_message(found_integer(src.as_negative()), "u64"));
      default: return ctx.fail(invalid_type_message(src.found(), "u64"));
    }
  }
  static JsonValue write(std::uint64_t v) { return JsonValue(v); }
  static void write_text(std::uint64_t v, std::string& out) { append_integer(out, v); }
};

// A float that is not finite is written as null.
[[nodiscard]] inline JsonValue float_value(double v) { return (v - v == 0.0) ? JsonValue(v) : JsonValue(); }

// How many floats that are not finite the text writers have written (as
// null) where a reader refuses null, on the calling thread. A writer that must
// not hand out such a document counts before and after (FloatGuard).
inline thread_local std::size_t t_refused_floats_written = 0;

class FloatGuard {
 public:
  FloatGuard() : before_(t_refused_floats_written) {}
  [[nodiscard]] bool clean() const { return t_refused_floats_written == before_; }

 private:
  std::size_t before_;
};

template <>
struct Codec<double> {
  template <class Src>
  static bool read(double& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Float: out = src.as_float(); return true;
      case ValueKind::Unsigned: out = static_cast<double>(src.as_unsigned()); return true;
      case ValueKind::Negative: out = static_cast<double>(src.as_negative()); return true;
      default: return ctx.fail(invalid_type_message(src.found(), "f64"));
    }
  }
  static JsonValue write(double v) { return float_value(v); }
  static void write_text(double v, std::string& out) {
    if (!(v - v == 0.0)) ++t_refused_floats_written;
    append_json_float(out, v);
  }
};

// A 32-bit float: any JSON number, held as the nearest float ("f32"). The
// text writer gives the float's shortest form (7.3f as 7.3); the value writer
// widens it to the double a JsonValue holds (7.300000190734863).
template <>
struct Codec<float> {
  template <class Src>
  static bool read(float& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Float: out = static_cast<float>(src.as_float()); return true;
      case ValueKind::Unsigned: out = static_cast<float>(src.as_unsigned()); return true;
      case ValueKind::Negative: out = static_cast<float>(src.as_negative()); return true;
      default: return ctx.fail(invalid_type_message(src.found(), "f32"));
    }
  }
  static JsonValue write(float v) { return float_value(static_cast<double>(v)); }
  static void write_text(float v, std::string& out) {
    if (!(v - v == 0.0f)) ++t_refused_floats_written;
    append_json_float32(out, v);
  }
};

// Any value, kept exactly.
template <>
struct Codec<JsonBox> {
  template <class Src>
  static bool read(JsonBox& out, const Src& src, ReadContext& ctx) {
    out = JsonBox(ctx.take_over ? src.take_json() : src.to_json());
    return true;
  }
  static JsonValue write(const JsonBox& v) { return v.get(); }
  static void write_text(const JsonBox& v, std::string& out) { append_json_text(out, v.get()); }
};

// Text keys to JsonBox values (ParamMap, clip-intelligence entries): "a map".
template <>
struct Codec<std::unordered_map<std::string, JsonBox>> {
  using Map = std::unordered_map<std::string, JsonBox>;
  template <class Src>
  static bool read(Map& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail(invalid_type_message(src.found(), "a map"));
    out.reserve(capped_reserve<std::pair<std::string, JsonBox>>(src.size()));
    src.for_each_entry([&](std::string_view key, const auto& value) {
      out.insert_or_assign(std::string(key), JsonBox(ctx.take_over ? value.take_json() : value.to_json()));
      return true;
    });
    return true;
  }
  static JsonValue write(const Map& m) {
    JsonValue out = JsonValue::object();
    auto& dst = out.get_ref<JsonValue::object_t&>();
    for (const auto& [k, v] : m) dst.emplace(k, v.get());
    return out;
  }
  static void write_text(const Map& m, std::string& out) {
    write_sorted_map_text(m, out, [](const JsonBox& v, std::string& o) { append_json_text(o, v.get()); });
  }
};

template <class T>
struct Codec<std::optional<T>> {
  template <class Src>
  static bool read(std::optional<T>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Null) {
      out.reset();
      return true;
    }
    out.emplace();
    return Codec<T>::read(*out, src, ctx);
  }
  static JsonValue write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : JsonValue(); }
  static void write_text(const std::optional<T>& v, std::string& out, KeyOrder order = KeyOrder::Bytes) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
      // Null reads back as none here: nothing is refused.
      if (v && !(*v - *v == 0.0)) {
        out += "null";
        return;
      }
    }
    if (v) {
      codec_write_text<Codec<T>>(*v, out, order);
    } else {
      out += "null";
    }
  }
};

template <class T, class ItemCodec = Codec<T>>
struct ListCodec {
  template <class Src>
  static bool read(std::vector<T>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Array) return ctx.fail(invalid_type_message(src.found(), "a sequence"));
    const std::size_t n = src.size();
    out.clear();
    out.reserve(capped_reserve<T>(n));
    for (std::size_t i = 0; i < n; ++i) {
      out.emplace_back();
      if (!ItemCodec::read(out.back(), src.at(i), ctx)) return false;
    }
    return true;
  }
  static JsonValue write(const std::vector<T>& items) {
    JsonValue out = JsonValue::array();
    auto& dst = out.get_ref<JsonValue::array_t&>();
    dst.reserve(items.size());
    for (const auto& item : items) dst.push_back(ItemCodec::write(item));
    return out;
  }
  static void write_text(const std::vector<T>& items, std::string& out, KeyOrder order = KeyOrder::Bytes) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out.push_back(',');
      codec_write_text<ItemCodec>(items[i], out, order);
    }
    out.push_back(']');
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// Looks a word up in a list; false with the unknown-variant message.
inline bool lookup_word(std::string_view word, std::span<const std::string_view> words, std::size_t& index,
                        ReadContext& ctx) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) {
      index = i;
      return true;
    }
  }
  return ctx.fail(unknown_variant_message(word, words));
}

// An enumeration word: text, or an object of one entry whose key is the word
// and whose value is null ({} too in buffered reading).
template <class Src>
bool read_enum_word(std::span<const std::string_view> words, const Src& src, std::size_t& index, ReadContext& ctx) {
  if (src.kind() == ValueKind::String) return lookup_word(src.as_string(), words, index, ctx);
  if (src.kind() != ValueKind::Object) return ctx.fail(invalid_type_message(src.found(), "string or map"));
  if (src.size() != 1) return ctx.fail(invalid_value_message(kFoundMap, "map with a single key"));
  bool ok = true;
  src.for_each_entry([&](std::string_view key, const auto& value) {
    if (!lookup_word(key, words, index, ctx)) {
      ok = false;
      return false;
    }
    const bool unit = value.kind() == ValueKind::Null ||
                      (is_buffered(src, ctx) && value.kind() == ValueKind::Object && value.size() == 0);
    if (!unit) ok = ctx.fail(invalid_type_message(value.found(), "unit"));
    return false;
  });
  return ok;
}

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  template <class Src>
  static bool read(E& out, const Src& src, ReadContext& ctx) {
    std::size_t index = 0;
    if (!read_enum_word(enum_words<E>(), src, index, ctx)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static JsonValue write(E v) { return JsonValue(std::string(to_word(v))); }
  static void write_text(E v, std::string& out) { append_json_string(out, to_word(v)); }
};

// ---------------------------------------------------------------------------
// Record descriptions

enum class Presence : std::uint8_t { Required, Optional, Defaulted, DefaultedOmitEmpty, OptionalWrittenNull };

template <class R>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read_json)(R&, const JsonView&, ReadContext&);
  bool (*read_buffered)(R&, const BufferedView&, ReadContext&);
  bool (*written)(const R&);
  JsonValue (*write)(const R&);
  void (*write_text)(const R&, std::string&, KeyOrder);

  bool read(R& r, const JsonView& v, ReadContext& ctx) const { return read_json(r, v, ctx); }
  bool read(R& r, const BufferedView& v, ReadContext& ctx) const { return read_buffered(r, v, ctx); }
};

template <class M>
struct member_pointer_traits;
template <class C, class T>
struct member_pointer_traits<T C::*> {
  using record = C;
  using type = T;
};

template <auto Member, class C, Presence P>
struct FieldOps {
  using R = typename member_pointer_traits<decltype(Member)>::record;
  using M = typename member_pointer_traits<decltype(Member)>::type;
  template <class Src>
  static bool read(R& r, const Src& src, ReadContext& ctx) {
    return C::read(r.*Member, src, ctx);
  }
  static bool written(const R& r) {
    if constexpr (P == Presence::Optional) {
      static_assert(is_optional<M>::value, "an optional field needs a std::optional member");
      return (r.*Member).has_value();
    } else if constexpr (P == Presence::OptionalWrittenNull) {
      static_assert(is_optional<M>::value, "an optional field needs a std::optional member");
      return true;
    } else if constexpr (P == Presence::DefaultedOmitEmpty) {
      return !(r.*Member).empty();
    } else {
      return true;
    }
  }
  static JsonValue write(const R& r) { return C::write(r.*Member); }
  static void write_text(const R& r, std::string& out, KeyOrder order) { codec_write_text<C>(r.*Member, out, order); }
};

template <auto Member, class C = void, Presence P>
[[nodiscard]] constexpr auto make_field(std::string_view key) {
  using Traits = member_pointer_traits<decltype(Member)>;
  using R = typename Traits::record;
  using UseCodec = std::conditional_t<std::is_void_v<C>, Codec<typename Traits::type>, C>;
  using Ops = FieldOps<Member, UseCodec, P>;
  return Field<R>{key,
                  P,
                  &Ops::template read<JsonView>,
                  &Ops::template read<BufferedView>,
                  &Ops::written,
                  &Ops::write,
                  &Ops::write_text};
}

// field<&R::member>("key", Presence::X), or field<&R::member, SomeCodec>(...)
// for a codec other than the member type's own. Declare field tables
// constexpr: a presence that does not fit the member fails to compile.
template <auto Member, class C = void>
[[nodiscard]] constexpr auto field(std::string_view key, Presence presence) {
  switch (presence) {
    case Presence::Required: return make_field<Member, C, Presence::Required>(key);
    case Presence::Defaulted: return make_field<Member, C, Presence::Defaulted>(key);
    case Presence::DefaultedOmitEmpty:
      if constexpr (requires(typename member_pointer_traits<decltype(Member)>::type m) { m.empty(); }) {
        return make_field<Member, C, Presence::DefaultedOmitEmpty>(key);
      } else {
        throw "DefaultedOmitEmpty needs a member with empty()";
      }
    case Presence::Optional:
      if constexpr (is_optional<typename member_pointer_traits<decltype(Member)>::type>::value) {
        return make_field<Member, C, Presence::Optional>(key);
      } else {
        throw "an optional field needs a std::optional member";
      }
    case Presence::OptionalWrittenNull:
      if constexpr (is_optional<typename member_pointer_traits<decltype(Member)>::type>::value) {
        return make_field<Member, C, Presence::OptionalWrittenNull>(key);
      } else {
        throw "an optional field needs a std::optional member";
      }
  }
  return make_field<Member, C, Presence::Required>(key);
}

inline constexpr std::size_t kMaxRecordFields = 64;  // the reader tracks seen members in 64 bits

// How short the array form of a record may be: it may stop after its last
// required field (the rest absent), or it must hold every field (an optional
// one as null or a value).
enum class ArrayForm : std::uint8_t { UpToLastRequired, EveryField };

template <class R>
struct RecordDesc {
  constexpr RecordDesc(std::string_view name_text, std::span<const Field<R>> field_list,
                       std::span<const std::uint8_t> order = {}, ArrayForm array = ArrayForm::UpToLastRequired)
      : name(name_text), fields(field_list), key_order(order), array_form(array) {
    // Declared constexpr, a description that breaks these fails to compile.
    if (field_list.size() > kMaxRecordFields) throw "a record description holds at most 64 fields";
    if (!order.empty() && order.size() != field_list.size()) throw "key_order must list every field";
  }

  std::string_view name;  // messages say "struct {name}", "struct {name} with N elements"
  std::span<const Field<R>> fields;
  // Optional: the field indices in byte order of their keys (key_order(fields)),
  // which lets the writer append members in the order the object keeps them.
  std::span<const std::uint8_t> key_order;
  ArrayForm array_form;
};

// The indices of `fields` sorted by key in byte order, for RecordDesc::key_order:
//   constexpr auto kMoveOrder = key_order(kMoveFields);
template <class R, std::size_t N>
[[nodiscard]] consteval std::array<std::uint8_t, N> key_order(const Field<R> (&fields)[N]) {
  std::array<std::uint8_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && fields[order[j]].key < fields[order[j - 1]].key; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

// Reads a record in object or array form into `out`, which holds the record's
// defaults (value-initialised) on entry.
template <class R, class Src>
bool read_record(const RecordDesc<R>& desc, R& out, const Src& src, ReadContext& ctx) {
  const auto& fields = desc.fields;
  if (src.kind() == ValueKind::Object) {
    std::uint64_t seen = 0;
    const bool ok = src.for_each_entry([&](std::string_view key, const Src& value) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key.size() != key.size() || fields[i].key != key) continue;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) return ctx.fail(duplicate_field_message(key));
        seen |= bit;
        return fields[i].read(out, value, ctx);
      }
      return true;  // not a member: skipped unseen
    });
    if (!ok) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
        return ctx.fail(missing_field_message(fields[i].key));
      }
    }
    return true;
  }
  if (src.kind() == ValueKind::Array) {
    const std::size_t n = src.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < n) {
        if (!fields[i].read(out, src.at(i), ctx)) return false;
      } else if (fields[i].presence == Presence::Required || desc.array_form == ArrayForm::EveryField) {
        return ctx.fail(invalid_length_message(i, struct_with_elements(desc.name, fields.size())));
      }
    }
    if (n > fields.size()) return ctx.fail(too_long_message(src, ctx, n, fields.size()));
    return true;
  }
  return ctx.fail(invalid_type_message(src.found(), "struct " + std::string(desc.name)));
}

template <class R>
[[nodiscard]] JsonValue write_record(const RecordDesc<R>& desc, const R& r) {
  JsonValue out = JsonValue::object();
  auto& dst = out.get_ref<JsonValue::object_t&>();
  if (desc.key_order.size() == desc.fields.size()) {
    for (const std::uint8_t i : desc.key_order) {
      const auto& f = desc.fields[i];
      if (f.written(r)) dst.emplace_hint(dst.end(), std::string(f.key), f.write(r));
    }
  } else {
    for (const auto& f : desc.fields) {
      if (f.written(r)) dst.emplace(std::string(f.key), f.write(r));
    }
  }
  return out;
}

// Appends a record's compact JSON text. `tag`, when not empty, is written as
// the `tag_key` member: in byte order in its place among the keys, in
// declaration order first. Byte order needs the description's key_order
// (without one, the members are those of write_record's value); declaration
// order follows the fields as listed.
template <class R>
void write_record_text(const RecordDesc<R>& desc, const R& r, std::string& out, KeyOrder order,
                       std::string_view tag = {}, std::string_view tag_key = "type") {
  bool first = true;
  auto write_key = [&](std::string_view key) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key);
    out.push_back(':');
  };
  if (order == KeyOrder::Declaration) {
    out.push_back('{');
    if (!tag.empty()) {
      write_key(tag_key);
      append_json_string(out, tag);
    }
    for (const auto& f : desc.fields) {
      if (!f.written(r)) continue;
      write_key(f.key);
      f.write_text(r, out, order);
    }
    out.push_back('}');
    return;
  }
  if (desc.key_order.size() != desc.fields.size()) {
    JsonValue value = write_record(desc, r);
    if (!tag.empty()) {
      value.get_ref<JsonValue::object_t&>().insert_or_assign(std::string(tag_key), JsonValue(std::string(tag)));
    }
    append_json_text(out, value);
    return;
  }
  out.push_back('{');
  bool tag_pending = !tag.empty();
  for (const std::uint8_t i : desc.key_order) {
    const auto& f = desc.fields[i];
    if (!f.written(r)) continue;
    if (tag_pending && tag_key < f.key) {
      write_key(tag_key);
      append_json_string(out, tag);
      tag_pending = false;
    }
    write_key(f.key);
    f.write_text(r, out, order);
  }
  if (tag_pending) {
    write_key(tag_key);
    append_json_string(out, tag);
  }
  out.push_back('}');
}

// Byte order, as above.
template <class R>
void write_record_text(const RecordDesc<R>& desc, const R& r, std::string& out, std::string_view tag = {},
                       std::string_view tag_key = "type") {
  write_record_text(desc, r, out, KeyOrder::Bytes, tag, tag_key);
}

// A codec for a record type from its description.
template <class R, const RecordDesc<R>& Desc>
struct RecordCodec {
  template <class Src>
  static bool read(R& out, const Src& src, ReadContext& ctx) {
    return read_record(Desc, out, src, ctx);
  }
  static JsonValue write(const R& r) { return write_record(Desc, r); }
  static void write_text(const R& r, std::string& out, KeyOrder order = KeyOrder::Bytes) {
    write_record_text(Desc, r, out, order);
  }
};

// Declares the codec of a record type whose definition is compiled once, in
// one source of this library (ZELVANE_DEFINE_RECORD_CODEC there, or by hand).
// Other sources and libraries see only this declaration.
#define ZELVANE_DECLARE_RECORD_CODEC(TYPE)                                                          \
  template <>                                                                                       \
  struct Codec<TYPE> {                                                                              \
    static bool read(TYPE& out, const JsonView& src, ReadContext& ctx);                             \
    static bool read(TYPE& out, const BufferedView& src, ReadContext& ctx);                         \
    static JsonValue write(const TYPE& record);                                                     \
    static void write_text(const TYPE& record, std::string& out, KeyOrder order = KeyOrder::Bytes); \
  };

#define ZELVANE_RECORD_CODEC(TYPE, DESC) \
  template <>                            \
  struct Codec<TYPE> : RecordCodec<TYPE, DESC> {};

// ---------------------------------------------------------------------------
// Tagged records

// The tag value: a word, or in buffered reading an unsigned index.
template <class Src>
bool read_tag(std::span<const std::string_view> words, const Src& tag, std::size_t& index, ReadContext& ctx) {
  if (tag.kind() == ValueKind::String) return lookup_word(tag.as_string(), words, index, ctx);
  if (tag.kind() == ValueKind::Unsigned && is_buffered(tag, ctx)) {
    const std::uint64_t n = tag.as_unsigned();
    if (n >= words.size()) {
      std::string expected = "variant index 0 <= i < ";
      append_integer(expected, static_cast<std::uint64_t>(words.size()));
      return ctx.fail(invalid_value_message(found_integer(n), expected));
    }
    index = static_cast<std::size_t>(n);
    return true;
  }
  return ctx.fail(invalid_type_message(tag.found(), "variant identifier"));
}

namespace detail {
inline JsonView body_without_tag(const JsonView& src, std::string_view key, std::size_t) {
  return src.without_key(key);
}
inline BufferedView body_without_tag(const BufferedView& src, std::string_view, std::size_t entry) {
  return src.without_entry(entry);
}
}  // namespace detail

// Reads a record internally tagged by `tag_key` ("type" for the project's
// records, "mode" or "kind" elsewhere): settles the tag first (object form: the
// tag entry wherever it stands; array form: the first element), then calls
// body(std::size_t index, const Src& body) -> bool in buffered mode. `src`
// must be a whole value (not a body view).
template <class Src, class Body>
bool read_tagged_by(std::string_view tag_key, std::string_view name, std::span<const std::string_view> words,
                    const Src& src, ReadContext& ctx, Body&& body) {
  std::size_t index = 0;
  if (src.kind() == ValueKind::Object) {
    bool found = false;
    std::size_t entry = 0, tag_entry = 0;
    const bool ok = src.for_each_entry([&](std::string_view key, const Src& value) {
      const std::size_t this_entry = entry++;
      if (key != tag_key) return true;
      if (found) return ctx.fail(duplicate_field_message(tag_key));
      found = true;
      tag_entry = this_entry;
      return read_tag(words, value, index, ctx);
    });
    if (!ok) return false;
    if (!found) return ctx.fail(missing_field_message(tag_key));
    BufferedScope scope(ctx);
    return body(index, detail::body_without_tag(src, tag_key, tag_entry));
  }
  if (src.kind() == ValueKind::Array) {
    if (src.size() == 0) return ctx.fail(missing_field_message(tag_key));
    if (!read_tag(words, src.at(0), index, ctx)) return false;
    BufferedScope scope(ctx);
    return body(index, src.rest(1));
  }
  return ctx.fail(invalid_type_message(src.found(), "internally tagged enum " + std::string(name)));
}

// read_tagged_by with the tag key "type".
template <class Src, class Body>
bool read_tagged(std::string_view name, std::span<const std::string_view> words, const Src& src, ReadContext& ctx,
                 Body&& body) {
  return read_tagged_by("type", name, words, src, ctx, std::forward<Body>(body));
}

// Adds the tag word to a written body object.
inline JsonValue with_tag(JsonValue body, std::string_view tag_key, std::string_view word) {
  auto& dst = body.get_ref<JsonValue::object_t&>();
  dst.insert_or_assign(std::string(tag_key), JsonValue(std::string(word)));
  return body;
}
inline JsonValue with_type_tag(JsonValue body, std::string_view word) {
  auto& dst = body.get_ref<JsonValue::object_t&>();
  dst.insert_or_assign(dst.end(), "type", JsonValue(std::string(word)));
  return body;
}

// ---------------------------------------------------------------------------
// Entry points

template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const JsonValue& value, bool buffered = false) {
  ReadContext ctx;
  ctx.buffered = buffered;
  T out{};
  if (!Codec<T>::read(out, JsonView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

// The taking-over flavour: same results and messages, moving texts and
// uninterpreted values out of `value`, which is released in every case.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_value_taking(JsonValue&& value) {
  JsonValue owned = std::move(value);
  ReadContext ctx;
  ctx.take_over = true;
  T out{};
  if (!Codec<T>::read(out, JsonView(owned), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const BufferedValue& value) {
  ReadContext ctx;
  ctx.buffered = true;
  T out{};
  if (!Codec<T>::read(out, BufferedView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

// Reads value `node` of a tape as its parsed value would read (direct mode).
template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const JsonTape& tape, JsonTape::Index node = JsonTape::root()) {
  ReadContext ctx;
  T out{};
  if (!Codec<T>::read(out, JsonView(tape, node), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

// Reads one JSON text by `read` (bool(const JsonView&)) over an index of the
// text, as its parsed value would read, with `ctx`; a text that does not parse
// fails with the parser's message. The view is valid only during `read`.
template <class Read>
bool read_json_text(std::string_view text, ReadContext& ctx, Read&& read) {
  auto tape = JsonTape::build(text);
  if (!tape) return ctx.fail(std::move(tape).error());
  return read(JsonView(*tape, JsonTape::root()));
}

template <class T>
[[nodiscard]] JsonValue write_value(const T& record) {
  return Codec<T>::write(record);
}

}  // namespace zelvane::project_model
