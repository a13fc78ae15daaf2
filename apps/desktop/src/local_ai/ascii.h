#pragma once
// ASCII case folding for the runtime's words (backends, file extensions).

#include <string>
#include <string_view>

namespace zelvane::desktop::local_ai {

// `text` with A-Z turned into a-z; every other byte kept.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zelvane::desktop::local_ai
