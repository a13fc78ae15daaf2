#pragma once
// Timecode parsing on the grid of 120,000 units per second, which holds a whole
// number of units per frame at 24, 25, 30, 50, 60 fps and the 1000/1001 rates,
// so frame timecodes convert without rounding. Pure; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace zelvane::timeline_engine {

inline constexpr std::int64_t kTimecodeUnitsPerSecond = 120'000;

enum class TimecodeFormat {
  minutes_seconds,        // MM:SS
  hours_minutes_seconds,  // H:MM:SS
  centiseconds,           // H:MM:SS:cc (also the form when no format is given)
  frames,                 // H:MM:SS:FF, needs a frame rate
};

struct TimecodeFrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// The count of 1/120,000 s that `text` stands for in the expected form, or
// nothing when it is not a timecode of that form. Fields are unsigned decimal
// digits with an optional leading "+"; only ":" separates fields; surrounding
// Unicode white space is ignored. Later fields MM and SS are at most 59, cc at
// most 99, FF below the rate rounded up; the leading field is limited only by
// 32 bits. The frames form needs a rate whose frame is a whole number of units.
[[nodiscard]] std::optional<std::int64_t> parse_timecode(std::string text,
                                                         std::optional<TimecodeFrameRate> fps = std::nullopt,
                                                         std::optional<TimecodeFormat> format = std::nullopt);

}  // namespace zelvane::timeline_engine
