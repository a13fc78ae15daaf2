#pragma once
// Members of a parsed reply by their key path: ("urls", "full") is the key
// full inside the object under urls.

#include <initializer_list>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

// The value at `path`, or nullptr when a step is not an object or lacks its key.
[[nodiscard]] inline const project_model::JsonValue* json_at(const project_model::JsonValue& value,
                                                             std::initializer_list<std::string_view> path) {
  const project_model::JsonValue* at = &value;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

}  // namespace zelvane::cloud_services
