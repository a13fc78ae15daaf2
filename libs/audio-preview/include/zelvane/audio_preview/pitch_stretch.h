#pragma once
// Pitch-preserving time stretch of one clip, block by block.
//
// A clip's source is read at 44,100 Hz from a position that follows the block
// time and pushed through a streaming WSOLA processor (one channel, 44,100 Hz,
// sequence 15 ms, seek window 12 ms, tempo = rate). Each clip (media path,
// start, trim, rate bit for bit) keeps a streaming state in a process-wide
// cache of at most 32 states. A block continues the stream only when its time
// is exactly the previous block's time + round(N / 44,100 s); any other time
// restarts the stream at the source position for that time. A state that
// cannot fill a block (the source ran out) is dropped. When the cache is full,
// a new clip evicts the first state met in the table (neither oldest nor least
// used).
//
// Thread-safety: one mutex guards the whole cache for the whole call, so calls
// are served one at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zelvane::audio_preview {

enum class StretchError {
  Unavailable,                // the stream failed to deliver a whole block (state dropped)
  VariableRetimeUnsupported,  // never produced here: variable retimes are not stretched
  RateApproxUnity,            // |rate - 1| <= 1e-6
  TempoOutOfRange,            // rate below 0.25 or above 4.0
  InvalidInput,               // rate not positive and finite, no samples, empty path, bad rate, N = 0
};

inline constexpr std::size_t kStretchStateLimit = 32;

// Exactly `frames` samples at 44,100 Hz, or the reason the mixer must play the
// clip varispeed for this block.
[[nodiscard]] std::expected<std::vector<float>, StretchError> pitch_stretch_block(
    const std::string& media_path, std::span<const float> samples, double sample_rate, std::int64_t start_time,
    std::int64_t trim_start, double rate, std::int64_t block_time, std::uint32_t frames);

// Observers for tests and diagnostics: states held now, and streams (re)started
// since the process began.
[[nodiscard]] std::size_t stretch_state_count();
[[nodiscard]] std::uint64_t stretch_restart_count();

}  // namespace zelvane::audio_preview
