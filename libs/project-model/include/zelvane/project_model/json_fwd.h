#pragma once
// Light declarations of the document value for record headers.
//
// JsonValue is nlohmann::json, only declared here; include
// "zelvane/project_model/json_value.h" to look inside one. Records keep
// uninterpreted JSON (params entries, prep data, multicam groups) in a
// JsonBox, a value-semantic holder of one JsonValue, so that headers of
// records do not pull in the JSON library.

#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace zelvane::project_model {

using JsonValue = nlohmann::json;

// One JsonValue held by value (deep copies, moves, kind-strict equality).
// A default JsonBox holds null. Not thread-safe beyond what a plain value is.
class JsonBox {
 public:
  JsonBox();
  JsonBox(const JsonValue& value);  // NOLINT: implicit by design, like the value itself
  JsonBox(JsonValue&& value);       // NOLINT
  JsonBox(const JsonBox& other);
  JsonBox(JsonBox&& other) noexcept;
  JsonBox& operator=(const JsonBox& other);
  JsonBox& operator=(JsonBox&& other) noexcept;
  ~JsonBox();

  [[nodiscard]] const JsonValue& get() const;
  [[nodiscard]] JsonValue& get();
  const JsonValue& operator*() const { return get(); }
  JsonValue& operator*() { return get(); }
  const JsonValue* operator->() const { return &get(); }
  JsonValue* operator->() { return &get(); }

  // Kind-strict: 1, 1u and 1.0 differ (see strict_equal).
  friend bool operator==(const JsonBox& a, const JsonBox& b);

 private:
  std::unique_ptr<JsonValue> value_;  // empty stands for null
};

// The `params` member of elements, effects, transitions and masks: text keys to
// uninterpreted values. Unordered; nothing may depend on its iteration order.
using ParamMap = std::unordered_map<std::string, JsonBox>;

}  // namespace zelvane::project_model
