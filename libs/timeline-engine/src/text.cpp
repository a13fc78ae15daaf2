#include "zelvane/timeline_engine/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "zelvane/base/utf8.h"

namespace zelvane::timeline_engine {

namespace {

// Byte length of the white space scalar at `at`, or 0 for anything else
// (including a malformed byte).
std::size_t space_length_at(std::string_view text, std::size_t at) noexcept {
  const base::Utf8Scalar scalar = base::decode_utf8(text, at);
  return scalar.length != 0 && base::is_white_space(scalar.value) ? scalar.length : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = space_length_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t length = space_length_at(text, start);
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t piece = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t space = space_length_at(text, i);
    if (space != 0 && piece != std::string_view::npos) {
      out.push_back(text.substr(piece, i - piece));
      piece = std::string_view::npos;
    } else if (space == 0 && piece == std::string_view::npos) {
      piece = i;
    }
    if (space != 0) {
      i += space;
    } else {
      const std::size_t length = base::decode_utf8(text, i).length;
      i += length == 0 ? 1 : length;
    }
  }
  if (piece != std::string_view::npos) out.push_back(text.substr(piece));
  return out;
}

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

}  // namespace zelvane::timeline_engine
