#pragma once
// How the clients put the page's values into a server's body: a 32-bit float
// widened to the double it is (0.4f as 0.4000000059604645), and an optional
// text that counts only when it holds more than white space.

#include <optional>
#include <string>

#include "zelvane/base/utf8.h"

namespace zelvane::ai_clients {

[[nodiscard]] inline std::optional<double> widened_f32(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

[[nodiscard]] inline bool holds_text(const std::optional<std::string>& value) {
  return value && !base::trim_white_space(*value).empty();
}

}  // namespace zelvane::ai_clients
