#pragma once
// BufferedValue: a self-contained copy of a JSON value that a reader walks
// after it has found a record's tag (a timeline element whose "type" is not
// first, an editor command whose "payload" comes before its "type").
//
// It holds null, boolean, unsigned integer, negative integer, float, string,
// array and object; an object is a list of entries in the order they were
// met and may hold a key twice (readers then say "duplicate field"). Numbers
// keep their kind, so turning a BufferedValue back into a JsonValue gives the
// same value (an object's repeated key keeps its last value there).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

enum class ValueKind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

struct BufferedEntry;

class BufferedValue {
 public:
  using Array = std::vector<BufferedValue>;
  using Object = std::vector<BufferedEntry>;

  BufferedValue() = default;  // null
  explicit BufferedValue(bool b);
  explicit BufferedValue(std::uint64_t n);
  // A non-negative value is held as unsigned, as the parser does.
  static BufferedValue integer(std::int64_t n);
  explicit BufferedValue(double d);
  explicit BufferedValue(std::string s);
  explicit BufferedValue(Array a);
  explicit BufferedValue(Object o);

  // Parses JSON text keeping objects in document order and repeated keys
  // (which readers then report as "duplicate field"); nesting deeper than
  // 128 levels and text after the value (a NUL byte included) are refused
  // like parse_json_text does.
  [[nodiscard]] static std::expected<BufferedValue, std::string> parse_text(std::string_view text);

  // Copies a parsed value (objects in their key order).
  [[nodiscard]] static BufferedValue from_json(const JsonValue& value);
  [[nodiscard]] static BufferedValue from_json(JsonValue&& value);
  [[nodiscard]] JsonValue to_json() const;

  [[nodiscard]] ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  [[nodiscard]] bool as_bool() const { return std::get<bool>(data_); }
  [[nodiscard]] std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  [[nodiscard]] std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  [[nodiscard]] double as_float() const { return std::get<double>(data_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(data_); }
  [[nodiscard]] const Array& as_array() const;
  [[nodiscard]] const Object& as_object() const;
  [[nodiscard]] Array& as_array();
  [[nodiscard]] Object& as_object();

  friend bool operator==(const BufferedValue&, const BufferedValue&);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct BufferedEntry {
  std::string key;
  BufferedValue value;
  friend bool operator==(const BufferedEntry&, const BufferedEntry&) = default;
};

// Defined once BufferedEntry is complete: the variant's vector of entries must
// not be instantiated before (clang refuses what g++ lets pass).
inline BufferedValue::BufferedValue(bool b) : data_(b) {}
inline BufferedValue::BufferedValue(std::uint64_t n) : data_(n) {}
inline BufferedValue::BufferedValue(double d) : data_(d) {}
inline BufferedValue::BufferedValue(std::string s) : data_(std::move(s)) {}
inline BufferedValue::BufferedValue(Array a) : data_(std::move(a)) {}
inline BufferedValue::BufferedValue(Object o) : data_(std::move(o)) {}
inline const BufferedValue::Array& BufferedValue::as_array() const { return std::get<Array>(data_); }
inline const BufferedValue::Object& BufferedValue::as_object() const { return std::get<Object>(data_); }
inline BufferedValue::Array& BufferedValue::as_array() { return std::get<Array>(data_); }
inline BufferedValue::Object& BufferedValue::as_object() { return std::get<Object>(data_); }

}  // namespace zelvane::project_model
