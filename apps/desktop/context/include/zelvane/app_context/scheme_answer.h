#pragma once
// One answer of a custom scheme of the window: status, headers, body. The
// window turns it into its web engine's response; tests read it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::app_context {

struct SchemeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;

  void add_header(std::string_view name, std::string_view value) { headers.emplace_back(name, value); }
  // The first header of that name (ASCII case ignored), if any.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const noexcept;
  [[nodiscard]] std::string_view body_text() const noexcept {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
};

}  // namespace zelvane::app_context
