/*
 * Converts between BufferedValue trees and JsonValue, and builds a BufferedValue directly from
 * JSON text. The from_json overloads and to_json walk the value by recursion, while parse_text
 * lets the parser call BufferedBuilder, whose stack of open containers decides where the next
 * value lands. Text keeps its object entries as a list in document order, repeated keys included;
 * a JsonValue object holds a key once, so to_json settles duplicates.
 */
#include "zelvane/project_model/buffered_value.h"

#include <algorithm>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {

namespace {
// Bytes that one up-front reserve may ask for. A longer container still loads whole, growing by
// push_back past that point.
constexpr std::size_t kReserveCap = (1u << 20);
// The cap counted in elements: for a 32-byte T, 1048576 / 32 = 32768 slots at most.
template <class T>
std::size_t capped(std::size_t n) {
  return std::min(n, kReserveCap / sizeof(T));
}
}  // namespace

// Settles the sign once: 5 becomes Unsigned 5 and -5 stays signed, so equal integers compare equal
// whichever JSON integer type they came from.
BufferedValue BufferedValue::integer(std::int64_t n) {
  return n >= 0 ? BufferedValue(static_cast<std::uint64_t>(n)) : [&] {
    BufferedValue v;
    v.data_ = n;
    return v;
  }();
}

BufferedValue BufferedValue::from_json(const JsonValue& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::boolean: return BufferedValue(value.get<bool>());
    case T::number_unsigned: return BufferedValue(value.get<std::uint64_t>());
    case T::number_integer: return integer(value.get<std::int64_t>());
    case T::number_float: return BufferedValue(value.get<double>());
    case T::string: return BufferedValue(value.get<std::string>());
    case T::array: {
      Array items;
      const auto& src = value.get_ref<const JsonValue::array_t&>();
      items.reserve(capped<BufferedValue>(src.size()));
      for (const auto& item : src) items.push_back(from_json(item));
      return BufferedValue(std::move(items));
    }
    case T::object: {
      Object entries;
      const auto& src = value.get_ref<const JsonValue::object_t&>();
      entries.reserve(capped<BufferedEntry>(src.size()));
      for (const auto& [key, item] : src) entries.push_back(BufferedEntry{key, from_json(item)});
      return BufferedValue(std::move(entries));
    }
    // Null lands here, and so do binary and discarded values.
    default: return BufferedValue();
  }
}

// Moves strings out of the source, which keeps its shape but loses its text; the caller must be
// done with it.
BufferedValue BufferedValue::from_json(JsonValue&& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::string: return BufferedValue(std::move(value.get_ref<std::string&>()));
    case T::array: {
      Array items;
      auto& src = value.get_ref<JsonValue::array_t&>();
      items.reserve(capped<BufferedValue>(src.size()));
      for (auto& item : src) items.push_back(from_json(std::move(item)));
      return BufferedValue(std::move(items));
    }
    case T::object: {
      Object entries;
      auto& src = value.get_ref<JsonValue::object_t&>();
      entries.reserve(capped<BufferedEntry>(src.size()));
      for (auto& [key, item] : src) entries.push_back(BufferedEntry{key, from_json(std::move(item))});
      return BufferedValue(std::move(entries));
    }
    // Scalars gain nothing from a move, so the copying overload takes them.
    default: return from_json(static_cast<const JsonValue&>(value));
  }
}

JsonValue BufferedValue::to_json() const {
  switch (kind()) {
    case ValueKind::Null: return JsonValue();
    case ValueKind::Bool: return JsonValue(as_bool());
    case ValueKind::Unsigned: return JsonValue(as_unsigned());
    case ValueKind::Negative: return JsonValue(as_negative());
    case ValueKind::Float: return JsonValue(as_float());
    case ValueKind::String: return JsonValue(as_string());
    case ValueKind::Array: {
      JsonValue out = JsonValue::array();
      auto& dst = out.get_ref<JsonValue::array_t&>();
      dst.reserve(capped<JsonValue>(as_array().size()));
      for (const auto& item : as_array()) dst.push_back(item.to_json());
      return out;
    }
    case ValueKind::Object: {
      JsonValue out = JsonValue::object();
      auto& dst = out.get_ref<JsonValue::object_t&>();
      // A repeated key keeps its later value: entries a:1, a:2 give {"a":2}.
      for (const auto& e : as_object()) dst.insert_or_assign(e.key, e.value.to_json());
      return out;
    }
  }
  return JsonValue();
}

namespace {

// Builds a BufferedValue from parse events, in document order.
class BufferedBuilder : public nlohmann::json_sax<JsonValue> {
 public:
  bool null() override { return add(BufferedValue()); }
  bool boolean(bool v) override { return add(BufferedValue(v)); }
  bool number_integer(number_integer_t v) override { return add(BufferedValue::integer(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(BufferedValue(static_cast<std::uint64_t>(v))); }
  bool number_float(number_float_t v, const string_t&) override { return add(BufferedValue(v)); }
  bool string(string_t& v) override { return add(BufferedValue(std::move(v))); }
  bool binary(binary_t&) override { return add(BufferedValue()); }
  bool start_object(std::size_t) override { return open(BufferedValue(BufferedValue::Object{})); }
  // Held until the value arrives. place() uses it up before an inner object's first key can
  // overwrite it.
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(BufferedValue(BufferedValue::Array{})); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = parse_error_text(ex.what());
    return false;
  }

  BufferedValue root;
  std::string error_;

 private:
  // Puts the value into the root or the innermost open container and returns its final address.
  // Those addresses stay good on stack_ because a parent's vector grows again only after the child
  // in it has been closed and popped.
  BufferedValue* place(BufferedValue v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    BufferedValue* parent = stack_.back();
    if (parent->kind() == ValueKind::Array) {
      parent->as_array().push_back(std::move(v));
      return &parent->as_array().back();
    }
    parent->as_object().push_back(BufferedEntry{std::move(pending_key_), std::move(v)});
    return &parent->as_object().back().value;
  }
  bool add(BufferedValue v) {
    place(std::move(v));
    return true;
  }
  bool open(BufferedValue v) {
    // Setting error_ here matters: the false return ends the parse without a parse_error call, and
    // parse_text reports this text.
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = "JSON nested deeper than 128 levels";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<BufferedValue*> stack_;
  std::string pending_key_;
};

}  // namespace

std::expected<BufferedValue, std::string> BufferedValue::parse_text(std::string_view text) {
  BufferedBuilder builder;
  bool ok = false;
  try {
    ok = JsonValue::sax_parse(text.begin(), text.end(), &builder);
  } catch (const JsonValue::exception& e) {
    return std::unexpected(parse_error_text(e.what()));
  }
  if (!ok) return std::unexpected(builder.error_.empty() ? std::string("invalid JSON text") : builder.error_);
  // A parse that succeeded is still refused when this check returns a message.
  if (auto nul = nul_after_value_message(text)) return std::unexpected(std::move(*nul));
  // root is a member of builder, so a plain return would copy it.
  return std::move(builder.root);
}

bool operator==(const BufferedValue& a, const BufferedValue& b) { return a.data_ == b.data_; }

}  // namespace zelvane::project_model
