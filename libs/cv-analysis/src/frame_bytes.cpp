/*
 * Multiplies frame sizes with an overflow check at each step, and judges a buffer's length against
 * that product.
 */
#include "zelvane/cv_analysis/frame_bytes.h"

#include <limits>

namespace zelvane::cv_analysis {

std::optional<std::size_t> rgba_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t count) noexcept {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, std::uint64_t{4}, &n) ||
      __builtin_mul_overflow(n, count, &n) || n > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(n);
}

bool holds_frames(std::size_t length, std::uint32_t width, std::uint32_t height, std::size_t count) noexcept {
  const auto need = rgba_bytes(width, height, count);
  // A zero size needs 0 bytes and so passes, which is why callers test for zero themselves.
  return need && length >= *need;
}

}  // namespace zelvane::cv_analysis
