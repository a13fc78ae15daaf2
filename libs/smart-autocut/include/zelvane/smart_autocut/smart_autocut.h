#pragma once
// Smart autocut: the time ranges of one clip that the interface's autocut
// works with.
//
// Vocabulary
//   AutocutMode   Silence and SpeechPauses report silent stretches (silence
//                 detection with fixed parameters); Vision reports shots;
//                 Combined both; Multimodal shots only (its command decodes
//                 audio just for the duration).
//   AutocutFrame  one sampled frame: its RGBA pixels (none when it could not
//                 be decoded) and its time.
//   shot          neighbouring frames with no visual cut between them (a cut:
//                 SSIM <= 0.72 and histogram distance >= 0.42), from its first
//                 frame's time to its last frame's, kept when it lasts at
//                 least 2.5 s. Frames that cannot all be compared (missing
//                 pixels, another size) give a window of (t - 0.5, t + 1.5)
//                 around each frame instead.
//
//   frames  0    1.5   3.0   4.5          (one cut between 1.5 and 3.0)
//   shots   |-----|     |-----|            each 1.5 s: neither is kept
//
// Whatever the mode, ranges are clamped to [0, duration], those of 0.1 s or
// less dropped, sorted and merged across gaps of at most 0.2 s.
//
// Everything here is pure: any thread, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvane/audio_analysis/silence_detection.h"

namespace zelvane::smart_autocut {

using audio_analysis::TimeRange;

enum class AutocutMode { Silence, SpeechPauses, Vision, Combined, Multimodal };

struct AutocutFrame {
  std::optional<std::vector<std::uint8_t>> rgba;
  double seconds = 0.0;
};

struct AutocutSceneParams {
  double histogram_threshold = 0.42;
  double ssim_threshold = 0.72;
  double min_static_seconds = 2.5;
  double lead_seconds = 0.5;
  double tail_seconds = 1.5;
  std::uint32_t width = 0;  // every frame's pixels must be width x height x 4 bytes for the shot pass
  std::uint32_t height = 0;
};

// The mode text trimmed of Unicode white space and ASCII-lower-cased, matched
// whole: "silence", "speechpauses" / "speech_pauses" / "speech-pauses",
// "vision", "combined", "multimodal". None for anything else.
[[nodiscard]] std::optional<AutocutMode> parse_autocut_mode(std::string_view text);

// Silence pass by the mode, then the scene pass when the mode has one and
// frames are given, then normalize_ranges. Never fails.
[[nodiscard]] std::vector<TimeRange> smart_autocut(std::span<const float> samples, double sample_rate, double duration,
                                                   AutocutMode mode,
                                                   std::optional<std::span<const AutocutFrame>> frames,
                                                   const AutocutSceneParams& params);

// Shots (or per-frame windows), unsorted and unmerged. Empty for no frames or
// a duration not above 0.
[[nodiscard]] std::vector<TimeRange> scene_cut_ranges(std::span<const AutocutFrame> frames, double duration,
                                                      const AutocutSceneParams& params);

// Clamped to [0, duration], ranges of 0.1 s or less dropped, sorted stably by
// start, merged across gaps of at most 0.2 s.
[[nodiscard]] std::vector<TimeRange> normalize_ranges(std::vector<TimeRange> ranges, double duration);

// A decoded frame reduced for comparison: pixels with their size.
struct ReducedFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// At most 320 pixels on the longer side: a frame of exactly width x height x 4
// bytes whose longer side exceeds 320 is scaled by 320 / longer side (sides
// rounded half away from zero, at least 1) with a triangle filter; any other
// frame is copied as it is.
[[nodiscard]] ReducedFrame reduce_for_comparison(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height);

inline constexpr std::uint32_t kComparisonSide = 320;

}  // namespace zelvane::smart_autocut
