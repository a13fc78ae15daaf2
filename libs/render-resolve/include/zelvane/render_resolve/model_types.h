#pragma once
// The project-document types the resolver reads. Temporary local mirror until the
// project-model records are available; the resolver only reads these.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/project_model/json_value.h"

namespace zelvane::render_resolve {

using JsonValue = project_model::JsonValue;
using ParamMap = std::unordered_map<std::string, JsonValue>;

struct CurveHandle {
  std::int64_t dt = 0;
  double dv = 0.0;
};

struct ScalarAnimationKey {
  std::int64_t time = 0;
  double value = 0.0;
  std::string segment_to_next;
  std::optional<CurveHandle> left_handle;
  std::optional<CurveHandle> right_handle;
};

struct ScalarChannel {
  std::vector<ScalarAnimationKey> keys;
};

using ElementAnimations = std::unordered_map<std::string, ScalarChannel>;

struct ElementMask {
  std::string id;
  std::string type;
  ParamMap params;
};

}  // namespace zelvane::render_resolve
