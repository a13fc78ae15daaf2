#pragma once
// Project settings: frame rate, canvas size and how it was chosen, the two
// remembered sizes and the canvas background. No range is checked (a zero
// denominator or a zero size is kept).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zelvane/project_model/enums.h"

namespace zelvane::project_model {

struct FrameRate {
  std::uint32_t numerator = 30;
  std::uint32_t denominator = 1;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// Tagged by "type": Background::Color or Background::Blur.
struct Background {
  struct Color {
    std::string color;  // as the interface wrote it, not parsed
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Blur {
    double blur_intensity = 0.0;
    friend bool operator==(const Blur&, const Blur&) = default;
  };
  std::variant<Color, Blur> value;

  [[nodiscard]] BackgroundType type() const { return static_cast<BackgroundType>(value.index()); }
  friend bool operator==(const Background&, const Background&) = default;
};

struct ProjectSettings {
  FrameRate fps;  // 30/1 when absent
  CanvasSize canvas_size;
  std::optional<CanvasSizeMode> canvas_size_mode;
  std::optional<CanvasSize> last_custom_canvas_size;
  std::optional<CanvasSize> original_canvas_size;
  Background background;
  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

}  // namespace zelvane::project_model
