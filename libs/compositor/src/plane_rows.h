#pragma once
// What the plane passes and the host's plane drawing share: the BT.709 rows
// and which samples of a plane a straight draw writes. Private to the
// compositor.
#include <array>
#include <cstdint>

#include "zelvane/compositor/compositor.h"

namespace zelvane::compositor::detail {

using Row = std::array<float, 4>;

// BT.709 rows of Y, U, V from straight RGB, video range, as 8-bit codes / 255.
inline constexpr float kKr = 0.2126f, kKg = 0.7152f, kKb = 0.0722f;
inline constexpr float kY = 219.0f / 255.0f, kC = 224.0f / 255.0f;
inline constexpr Row kRows[3] = {
    Row{kKr * kY, kKg* kY, kKb* kY, 16.0f / 255.0f},
    Row{-kKr / (2.0f * (1.0f - kKb)) * kC, -kKg / (2.0f * (1.0f - kKb)) * kC, 0.5f * kC, 128.0f / 255.0f},
    Row{0.5f * kC, -kKg / (2.0f * (1.0f - kKr)) * kC, -kKb / (2.0f * (1.0f - kKr)) * kC, 128.0f / 255.0f},
};

// A rectangle of the frame in a plane of `shift` halvings, grown to whole samples.
[[nodiscard]] gpu::PixelRect in_plane(gpu::PixelRect r, int shift) noexcept;

// The samples of a plane (0 Y, 1 U, 2 V) of a W x H frame that a straight
// draw of the layer may write: its bounds, cut to its wipe's clip.
[[nodiscard]] gpu::PixelRect plane_region(const render_passes::CompositorLayer& layer, const StraightDraw& straight,
                                          int plane, std::uint32_t W, std::uint32_t H);

}  // namespace zelvane::compositor::detail
