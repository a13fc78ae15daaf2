/*
 * Turns what a stream says of its rotation into an Orientation and the ffmpeg filter that applies
 * it. The nine numbers parsed from the matrix text go to display_orientation, which settles on one
 * source of the angle, brings it to whole clockwise degrees and picks the orientation; the other
 * functions then give its filter and whether width and height change places. Everything is
 * computed from the arguments, with no shared state.
 */
#include "display_orientation.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace zelvane::media_decode {
namespace {

// Degrees clockwise brought into [0, 360), -0.9 degrees still counting as 0.
double clockwise_turn(double degrees) {
  const double theta = std::round(degrees);
  // The result is a whole number: -90 gives floor(-0.2475) = -1 and so 270, while 360 gives
  // floor(1.0025) = 1 and so 0.
  return theta - 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
}

// Angles arrive here already rounded, so a strict limit of 1.0 accepts 89.6 (now 90) as a quarter
// turn but not 89.4 (now 89).
bool near(double a, double b) { return std::fabs(a - b) < 1.0; }

Orientation of_turn(double theta) {
  if (near(theta, 90)) return Orientation::clockwise;
  if (near(theta, 180)) return Orientation::half_turn;
  if (near(theta, 270)) return Orientation::counterclockwise;
  return Orientation::upright;
}

}  // namespace

std::string_view orientation_filter(Orientation orientation) {
  switch (orientation) {
    case Orientation::upright: return {};
    case Orientation::clockwise: return "transpose=clock";
    case Orientation::counterclockwise: return "transpose=cclock";
    case Orientation::clockwise_flipped: return "transpose=clock_flip";
    case Orientation::counterclockwise_flipped: return "transpose=cclock_flip";
    case Orientation::half_turn: return "hflip,vflip";
    case Orientation::mirrored: return "hflip";
    case Orientation::flipped: return "vflip";
  }
  // Reached only by a value that no case names; it gets no filter, like upright.
  return {};
}

bool swaps_sides(Orientation orientation) {
  return orientation == Orientation::clockwise || orientation == Orientation::counterclockwise ||
         orientation == Orientation::clockwise_flipped || orientation == Orientation::counterclockwise_flipped;
}

std::optional<std::array<std::int64_t, 9>> read_display_matrix(std::string_view text) {
  std::array<std::int64_t, 9> m{};
  std::size_t filled = 0;
  while (!text.empty()) {
    const auto end_of_line = text.find('\n');
    std::string_view line = text.substr(0, end_of_line);
    text = end_of_line == std::string_view::npos ? std::string_view() : text.substr(end_of_line + 1);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    const auto colon = line.find(':');
    // Refuses a fourth row before its numbers could be written past the end of the array.
    if (colon == std::string_view::npos || filled + 3 > m.size()) return std::nullopt;
    line.remove_prefix(colon + 1);
    for (int i = 0; i < 3; ++i) {
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) return std::nullopt;
      line.remove_prefix(start);
      const auto [ptr, error] = std::from_chars(line.data(), line.data() + line.size(), m[filled]);
      if (error != std::errc{}) return std::nullopt;
      line.remove_prefix(static_cast<std::size_t>(ptr - line.data()));
      ++filled;
    }
    // A fourth number or any trailing character other than a space, even a carriage return, spoils
    // the whole text.
    if (line.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  }
  if (filled != m.size()) return std::nullopt;
  return m;
}

Orientation display_orientation(const std::optional<std::array<std::int64_t, 9>>& matrix,
                                std::optional<double> rotation_ccw, std::optional<double> rotate_cw) {
  if (matrix) {
    const auto& m = *matrix;
    const double a = static_cast<double>(m[0]), b = static_cast<double>(m[1]);
    const double c = static_cast<double>(m[3]), d = static_cast<double>(m[4]);
    const double scale_x = std::hypot(a, c), scale_y = std::hypot(b, d);
    // A column of zeros has no direction, and the divisions below would divide by zero.
    if (scale_x == 0.0 || scale_y == 0.0) return Orientation::upright;
    // For rows "0 65536 0" and "-65536 0 0" this is -atan2(1, 0), or -90, so theta is 90 and the
    // negative m[3] makes it a plain clockwise turn.
    const double counterclockwise = -std::atan2(b / scale_y, a / scale_x) * 180.0 / std::numbers::pi;
    const double theta = clockwise_turn(-counterclockwise);
    if (near(theta, 90)) return m[3] > 0 ? Orientation::counterclockwise_flipped : Orientation::clockwise;
    if (near(theta, 270)) return m[3] < 0 ? Orientation::clockwise_flipped : Orientation::counterclockwise;
    if (near(theta, 180)) {
      if (m[0] < 0 && m[4] < 0) return Orientation::half_turn;
      if (m[0] < 0) return Orientation::mirrored;
      return m[4] < 0 ? Orientation::flipped : Orientation::upright;
    }
    // A vertical flip leaves the first row as in an upright picture; only the sign of m[4] tells
    // them apart.
    if (std::fabs(theta) < 1.0 && m[4] < 0) return Orientation::flipped;
    return Orientation::upright;
  }
  // A value that is not finite falls through to the tag. An angle alone cannot express mirroring.
  if (rotation_ccw && std::isfinite(*rotation_ccw)) return of_turn(clockwise_turn(-*rotation_ccw));
  if (rotate_cw && std::isfinite(*rotate_cw)) return of_turn(clockwise_turn(*rotate_cw));
  return Orientation::upright;
}

}  // namespace zelvane::media_decode
