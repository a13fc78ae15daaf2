#pragma once
// A keying background proposed from the four corner pixels of one frame.
//
// The corners' mean colour is classified, in this order, as a green screen
// (G > 1.25 R, G > 90, G > 1.15 B: "#00FF00", tolerance 0.3), a white wall (R,
// G and B all above 200: "#FFFFFF", 0.2), or else the mean colour itself
// ("#RRGGBB", each mean rounded half away from zero, tolerance 0.28).
//
// Pure: any thread, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::cv_analysis {

enum class BackgroundMethod { corner_chroma, green_screen, white_wall };

// "corner_chroma", "green_screen", "white_wall".
[[nodiscard]] std::string_view background_method_word(BackgroundMethod method) noexcept;

struct BackgroundGuess {
  std::string color;  // "#" and six uppercase hexadecimal digits
  double tolerance = 0.0;
  BackgroundMethod method = BackgroundMethod::corner_chroma;
  friend bool operator==(const BackgroundGuess&, const BackgroundGuess&) = default;
};

// None when a size is 0 or the buffer is shorter than width x height x 4.
[[nodiscard]] std::optional<BackgroundGuess> detect_background(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                               std::uint32_t height);

}  // namespace zelvane::cv_analysis
