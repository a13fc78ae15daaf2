#pragma once
// Name tokens: element kinds without a field for a clip flag carry it at the
// end of their `name` as a bracketed token, "[key]" for a flag or
// "[key=1.500]" for a value (fixed point, three decimals, locale-free).
// Matching is exact and case-sensitive. Pure text functions.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zelvane::editor_commands {

inline constexpr std::string_view kMutedKey = "muted";
inline constexpr std::string_view kLoopKey = "loop";
inline constexpr std::string_view kAudioDetachedKey = "audio_detached";
inline constexpr std::string_view kFreezeKey = "freeze";
inline constexpr std::string_view kSpeedKey = "speed";
inline constexpr std::string_view kReversedKey = "reversed";

// The clip-flag keys stripped from video and image names by the mute, loop,
// detach and freeze edits, in this order.
inline constexpr std::string_view kVisualFlagKeys[] = {kMutedKey, kLoopKey, kAudioDetachedKey, kFreezeKey};

// Start and end byte of the next occurrence of `pattern` at or after `from`.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> next_substring_match(std::string_view text,
                                                                                      std::string_view pattern,
                                                                                      std::size_t from);

[[nodiscard]] bool has_name_flag(std::string_view name, std::string_view key);

// Removes every "[key]" and every "[key=...]" of each key in turn, then trims
// Unicode white space at both ends; inner spaces stay ("Clip [muted] [loop]"
// without muted is "Clip  [loop]"). A "[key=" without a closing bracket stays.
[[nodiscard]] std::string strip_name_tokens(std::string_view name, std::span<const std::string_view> keys);
[[nodiscard]] std::string strip_name_token(std::string_view name, std::string_view key);

// Removes the flag token when present, else strips the key and appends "[key]".
[[nodiscard]] std::string toggle_name_flag(std::string_view name, std::string_view key);

// Strips the key and appends "[key=<value with three decimals>]".
[[nodiscard]] std::string with_value_token(std::string_view name, std::string_view key, double value);

// with_value_token for "speed".
[[nodiscard]] std::string with_speed_token(std::string_view name, double speed);

// The value of the first "[speed=...]" token, when it parses as a number
// (non-finite values included; the caller decides what they mean).
[[nodiscard]] std::optional<double> read_speed_token(std::string_view name);

// The name with " [fade_in=0.500]" or " [fade_out=0.500]" appended, always:
// existing marks are kept, an empty name gets the leading space too.
[[nodiscard]] std::string with_fade_mark(std::string_view name, bool fade_in, double seconds);

}  // namespace zelvane::editor_commands
