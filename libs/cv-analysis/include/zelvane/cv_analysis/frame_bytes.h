#pragma once
// Checked sizes of RGBA frames. Widths, heights and counts come from the
// interface unchecked, so width x height x 4 x count can pass 64 bits; an
// overflowing size is none, which every caller treats as "too short".

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelvane::cv_analysis {

// width x height x 4 x count bytes, or none when that does not fit a size_t.
[[nodiscard]] std::optional<std::size_t> rgba_bytes(std::uint64_t width, std::uint64_t height,
                                                    std::uint64_t count = 1) noexcept;

// True when a buffer of `length` bytes holds `count` whole frames of the size.
[[nodiscard]] bool holds_frames(std::size_t length, std::uint32_t width, std::uint32_t height,
                                std::size_t count = 1) noexcept;

// Luma of an 8-bit RGB pixel: 0.299 R + 0.587 G + 0.114 B.
[[nodiscard]] inline double luma(const std::uint8_t* px) noexcept {
  return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
}

}  // namespace zelvane::cv_analysis
