#pragma once
// A checking scan of JSON text that finds the extent of each top-level member
// (of an object) or element (of an array) without building any value.
//
// It accepts no text the JSON parser refuses (grammar, string escapes and
// UTF-8, numbers that overflow a double, nesting deeper than kMaxJsonDepth)
// and may refuse a few the parser takes (a leading byte-order mark, a float
// that underflows); callers hand a refused text to the parser, whose message
// or value then decides.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::desktop {

struct ScannedMember {
  std::string key;  // unescaped; empty for array elements
  std::size_t offset = 0;
  std::size_t size = 0;
};

enum class ScannedKind { scalar, array, object };

struct ScannedText {
  ScannedKind kind = ScannedKind::scalar;
  // Objects: each key once, the last value given for it; arrays: every element in order.
  std::vector<ScannedMember> members;
};

[[nodiscard]] std::optional<ScannedText> scan_json_text(std::string_view text);

}  // namespace zelvane::desktop
