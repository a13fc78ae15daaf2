// Small parameter helpers that several handlers share.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch::handler_params {

// A parameter read as a time in seconds.
inline std::optional<double> time_of(const ParamMap& params, std::string_view key) {
  return read_time_param(find_param(params, key));
}

// A normalised number: a JSON float, null when not finite.
inline project_model::JsonValue number_value(double n) {
  return std::isfinite(n) ? project_model::JsonValue(n) : project_model::JsonValue();
}

inline void put(ParamMap& map, std::string_view key, project_model::JsonValue value) {
  map.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace zelvane::agent_dispatch::handler_params
