#pragma once
// Reading members of loosely shaped JSON: a member of a value that is not an
// object, or of the wrong JSON type, counts as absent.

#include <optional>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_repair {

using project_model::JsonValue;

[[nodiscard]] inline const JsonValue* member(const JsonValue* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto& members = object->get_ref<const JsonValue::object_t&>();
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

[[nodiscard]] inline const std::string* string_member(const JsonValue* object, std::string_view key) {
  const JsonValue* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

[[nodiscard]] inline const JsonValue* object_member(const JsonValue* object, std::string_view key) {
  const JsonValue* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

}  // namespace zelvane::agent_repair
