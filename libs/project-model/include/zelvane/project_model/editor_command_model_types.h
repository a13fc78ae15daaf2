#pragma once
// Stand-ins for project records that the editor command payloads carry, until
// the project records land in this library. Same names and word orders.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zelvane::project_model {

enum class TrackType : std::uint8_t { Video, Text, Audio, Graphic, Effect };
enum class ElementType : std::uint8_t { Video, Image, Audio, Text, Sticker, Graphic, HtmlCss, Effect };
enum class CanvasSizeMode : std::uint8_t { Preset, Custom };

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  bool operator==(const FrameRate&) const = default;
};

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasSize&) const = default;
};

struct Background {
  struct Color {
    std::string color;
    bool operator==(const Color&) const = default;
  };
  struct Blur {
    double blur_intensity = 0.0;
    bool operator==(const Blur&) const = default;
  };
  std::variant<Color, Blur> value;
  bool operator==(const Background&) const = default;
};

struct SpeedRampPoint {
  double time = 0.0;
  double speed = 0.0;
  std::optional<std::array<double, 4>> ease;
  bool operator==(const SpeedRampPoint&) const = default;
};

}  // namespace zelvane::project_model
