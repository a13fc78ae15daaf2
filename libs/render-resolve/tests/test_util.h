#pragma once
// Helpers shared by the resolver's tests.

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve::testing {

inline ParamMap params_of(const char* json) {
  const JsonValue parsed = JsonValue::parse(json);
  ParamMap m;
  for (const auto& [k, v] : parsed.items()) m.emplace(k, project_model::JsonBox(v));
  return m;
}

}  // namespace zelvane::render_resolve::testing
