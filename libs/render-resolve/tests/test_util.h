#pragma once
// Helpers shared by the resolver's tests.

#include <string>
#include <utility>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve::testing {

inline ParamMap params_of(const char* json) {
  const JsonValue parsed = JsonValue::parse(json);
  ParamMap m;
  for (const auto& [k, v] : parsed.items()) m.emplace(k, project_model::JsonBox(v));
  return m;
}

// One scalar keyframe; `seg` is the segment towards the next key.
inline ScalarAnimationKey key(Ticks t, double v, std::string seg = "linear") {
  ScalarAnimationKey k;
  k.time = t;
  k.value = v;
  k.segment_to_next = std::move(seg);
  return k;
}

}  // namespace zelvane::render_resolve::testing
