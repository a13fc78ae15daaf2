#pragma once
// The turn that makes a coded picture stand as displayed, from what ffprobe
// reports of a stream's display matrix, decided as ffmpeg decides it when it
// autorotates.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zelvane/media_decode/media_probe.h"

namespace zelvane::media_decode {

// The nine integers of ffprobe's "displaymatrix" text ("\n00000000: a b u\n
// 00000001: c d v\n00000002: x y w\n"); none when the text is not of that form.
[[nodiscard]] std::optional<std::array<std::int64_t, 9>> read_display_matrix(std::string_view text);

// From the display matrix when there is one, else from its rotation in degrees
// counterclockwise (ffprobe's "rotation"), else from a "rotate" tag in degrees
// clockwise. A quarter or half turn within a degree is turned (a mirrored
// matrix takes the transpose that mirrors); any other angle is left upright.
[[nodiscard]] Orientation display_orientation(const std::optional<std::array<std::int64_t, 9>>& matrix,
                                              std::optional<double> rotation_ccw, std::optional<double> rotate_cw);

}  // namespace zelvane::media_decode
