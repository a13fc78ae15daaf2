/*
 * Averages the red, green and blue of a frame's four corner pixels and turns the mean into a
 * keying colour with a tolerance. The size check comes first because the corner offsets rely on
 * it, and the first class that matches returns.
 */
#include "zelvane/cv_analysis/person_segmentation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zelvane/cv_analysis/frame_bytes.h"

namespace zelvane::cv_analysis {

std::string_view background_method_word(BackgroundMethod method) noexcept {
  switch (method) {
    case BackgroundMethod::green_screen: return "green_screen";
    case BackgroundMethod::white_wall: return "white_wall";
    case BackgroundMethod::corner_chroma: break;
  }
  return "corner_chroma";
}

std::optional<BackgroundGuess> detect_background(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height) {
  if (width == 0 || height == 0 || !holds_frames(rgba.size(), width, height)) return std::nullopt;
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t right = (std::size_t{width} - 1) * 4;
  const std::size_t bottom = (std::size_t{height} - 1) * row;
  // For 3 x 3 pixels a row is 12 bytes and the corners start at 0, 8, 24 and 32.
  const std::size_t corners[4] = {0, right, bottom, bottom + right};
  double mean[3] = {0.0, 0.0, 0.0};
  for (const std::size_t at : corners) {
    for (int c = 0; c < 3; ++c) mean[c] += rgba[at + static_cast<std::size_t>(c)];
  }
  for (double& m : mean) m /= 4.0;
  const double r = mean[0], g = mean[1], b = mean[2];
  // Green is tested before white: a mean of (201, 255, 201) meets both, as 255 exceeds 251.25 and
  // 231.15, and is keyed as green.
  if (g > 1.25 * r && g > 90 && g > 1.15 * b) return BackgroundGuess{"#00FF00", 0.3, BackgroundMethod::green_screen};
  if (r > 200 && g > 200 && b > 200) return BackgroundGuess{"#FFFFFF", 0.2, BackgroundMethod::white_wall};
  auto channel = [](double m) { return static_cast<unsigned>(std::clamp(std::round(m), 0.0, 255.0)); };
  return BackgroundGuess{fmt::format("#{:02X}{:02X}{:02X}", channel(r), channel(g), channel(b)), 0.28,
                         BackgroundMethod::corner_chroma};
}

}  // namespace zelvane::cv_analysis
