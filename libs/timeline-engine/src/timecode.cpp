/*
 * Parses colon-separated timecodes into kTimecodeUnitsPerSecond units. The text is trimmed and
 * split into unsigned fields, whose count must match the format exactly. A missing format means
 * centiseconds, and malformed input gives nullopt.
 */
#include "zelvane/timeline_engine/timecode.h"

#include <string_view>
#include <vector>

#include "zelvane/base/utf8.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::timeline_engine {

namespace {

// Accepts digits with one optional leading plus; an empty piece, or a plus alone, fails.
std::optional<std::uint32_t> read_field(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing on long input.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::int64_t> parse_timecode(std::string text, std::optional<TimecodeFrameRate> fps,
                                           std::optional<TimecodeFormat> format) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;

  std::vector<std::uint32_t> fields;
  std::size_t pos = 0;
  while (true) {
    const std::size_t colon = trimmed.find(':', pos);
    const auto field =
        read_field(trimmed.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
    if (!field) return std::nullopt;
    fields.push_back(*field);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }

  const TimecodeFormat form = format.value_or(TimecodeFormat::centiseconds);
  const std::size_t wanted = form == TimecodeFormat::minutes_seconds         ? 2
                             : form == TimecodeFormat::hours_minutes_seconds ? 3
                                                                             : 4;
  if (fields.size() != wanted) return std::nullopt;

  const std::int64_t unit = kTimecodeUnitsPerSecond;
  if (form == TimecodeFormat::minutes_seconds) {
    // Only the seconds are limited to 59. The leading field may be larger, so 75:00 is 4500
    // seconds.
    if (fields[1] > 59) return std::nullopt;
    return (std::int64_t{fields[0]} * 60 + fields[1]) * unit;
  }
  if (fields[1] > 59 || fields[2] > 59) return std::nullopt;
  const std::int64_t whole = (std::int64_t{fields[0]} * 3600 + std::int64_t{fields[1]} * 60 + fields[2]) * unit;
  if (form == TimecodeFormat::hours_minutes_seconds) return whole;
  if (form == TimecodeFormat::centiseconds) {
    if (fields[3] > 99) return std::nullopt;
    // 1:02:03:50 adds 50 * 1'200 = 60'000 units to the whole seconds.
    return whole + std::int64_t{fields[3]} * 1'200;
  }

  // The frame rate is needed only in this last form; the others ignore it.
  if (!fps || fps->numerator == 0 || fps->denominator == 0) return std::nullopt;
  const std::uint64_t num = fps->numerator;
  const std::uint64_t den = fps->denominator;
  // Rounded up, so 30000/1001 gives 30 and frame numbers 0 to 29 are accepted.
  const std::uint64_t frames_per_second_up = (num + den - 1) / den;
  if (fields[3] >= frames_per_second_up) return std::nullopt;
  const std::uint64_t scaled = static_cast<std::uint64_t>(unit) * den;
  // A frame must last a whole number of units; rates that would need rounding are rejected.
  if (scaled % num != 0) return std::nullopt;
  const auto units_per_frame = static_cast<std::int64_t>(scaled / num);
  const auto frame_part = checked_mul(std::int64_t{fields[3]}, units_per_frame);
  if (!frame_part) return std::nullopt;
  return checked_add(whole, *frame_part);
}

}  // namespace zelvane::timeline_engine
