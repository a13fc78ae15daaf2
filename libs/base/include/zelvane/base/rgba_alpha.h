#pragma once
// Whether RGBA8 pixels are opaque: every fourth byte (the alpha) is 255.
// A length that is not a multiple of 4 ignores its last partial pixel.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zelvane::base {

[[nodiscard]] inline bool every_alpha_opaque(std::span<const std::uint8_t> rgba) noexcept {
  // Word at a time: the alpha bytes of a little-endian pair of RGBA pixels
  // are its bits 24..31 and 56..63.
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kAlphas = 0xFF000000FF000000ULL;
  std::uint64_t all = kAlphas;
  std::size_t i = 0;
  for (; i + 8 <= rgba.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, rgba.data() + i, 8);
    all &= word | ~kAlphas;
  }
  for (; i + 4 <= rgba.size(); i += 4) {
    if (rgba[i + 3] != 255) return false;
  }
  return (all & kAlphas) == kAlphas;
}

}  // namespace zelvane::base
