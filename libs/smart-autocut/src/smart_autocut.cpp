/*
 * Finds the ranges of a clip that autocut works with, from silent audio, from visually steady
 * shots or from both. smart_autocut runs the passes the mode asks for, appends their results and
 * hands them to normalize_ranges, which clamps, filters and merges them. The scene pass compares
 * neighbouring frames when all of them have pixels of the stated size, and otherwise falls back to
 * a fixed window around each frame.
 */
#include "zelvane/smart_autocut/smart_autocut.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "zelvane/base/utf8.h"
#include "zelvane/cv_analysis/frame_bytes.h"
#include "zelvane/cv_analysis/scene_detection.h"

namespace zelvane::smart_autocut {
namespace {

constexpr double kShortestRange = 0.1;
constexpr double kMergeGap = 0.2;

// shot_ranges reads the pixels without checking for them, so this must hold for all frames before
// it is called.
bool every_frame_fits(std::span<const AutocutFrame> frames, const AutocutSceneParams& params) {
  if (params.width == 0 || params.height == 0) return false;
  const auto need = cv_analysis::rgba_bytes(params.width, params.height);
  if (!need) return false;
  return std::all_of(frames.begin(), frames.end(),
                     [&](const AutocutFrame& f) { return f.rgba && f.rgba->size() == *need; });
}

// Walks the frame pairs and keeps one open shot. The first pair without a cut opens it at the
// earlier frame, and a cut closes it at the last frame before the cut. With frames at 0, 1, 2, 3
// and 4 s and a cut after 3 s, the shot 0..3 lasts 3 s and passes the default minimum of 2.5 s. A
// frame with cuts on both sides belongs to no shot.
std::vector<TimeRange> shot_ranges(std::span<const AutocutFrame> frames, double duration,
                                   const AutocutSceneParams& params) {
  std::vector<TimeRange> out;
  if (frames.size() < 2) return out;
  bool open = false;
  double shot_start = 0.0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const auto& previous = *frames[i - 1].rgba;
    const auto& current = *frames[i].rgba;
    const double dist =
        cv_analysis::histogram_distance(cv_analysis::color_histogram(previous), cv_analysis::color_histogram(current));
    const double ssim = cv_analysis::frame_ssim(previous, current);
    // Both measures must agree on a cut; a change in only one of them keeps the shot going.
    const bool cut = ssim <= params.ssim_threshold && dist >= params.histogram_threshold;
    if (!cut) {
      if (!open) {
        shot_start = frames[i - 1].seconds;
        open = true;
      }
    } else if (open) {
      const double shot_end = frames[i - 1].seconds;
      if (shot_end - shot_start >= params.min_static_seconds) out.push_back({shot_start, shot_end});
      open = false;
    }
  }
  if (open) {
    // No cut ends the last shot, so it runs to the last frame, or to the clip's end if that comes
    // first. The minimum length applies after this limit.
    const double end = std::min(frames.back().seconds, duration);
    if (end - shot_start >= params.min_static_seconds) out.push_back({shot_start, end});
  }
  return out;
}

}  // namespace

std::optional<AutocutMode> parse_autocut_mode(std::string_view text) {
  std::string word(base::trim_white_space(text));
  // Only ASCII capitals change, so bytes of multi-byte characters stay intact.
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "silence") return AutocutMode::Silence;
  if (word == "speechpauses" || word == "speech_pauses" || word == "speech-pauses") return AutocutMode::SpeechPauses;
  if (word == "vision") return AutocutMode::Vision;
  if (word == "combined") return AutocutMode::Combined;
  if (word == "multimodal") return AutocutMode::Multimodal;
  return std::nullopt;
}

std::vector<TimeRange> smart_autocut(std::span<const float> samples, double sample_rate, double duration,
                                     AutocutMode mode, std::optional<std::span<const AutocutFrame>> frames,
                                     const AutocutSceneParams& params) {
  std::vector<TimeRange> ranges;
  switch (mode) {
    case AutocutMode::Silence:
    case AutocutMode::Combined:
      ranges = audio_analysis::detect_silence(samples, sample_rate, duration, audio_analysis::kDefaultSilenceParams);
      break;
    case AutocutMode::SpeechPauses:
      ranges = audio_analysis::detect_silence(samples, sample_rate, duration, audio_analysis::kSpeechPausesParams);
      break;
    case AutocutMode::Vision:
    case AutocutMode::Multimodal: break;
  }
  const bool scene_pass =
      mode == AutocutMode::Vision || mode == AutocutMode::Combined || mode == AutocutMode::Multimodal;
  // Without frames, Combined still returns its silences, while Vision and Multimodal return
  // nothing.
  if (scene_pass && frames && !frames->empty()) {
    auto shots = scene_cut_ranges(*frames, duration, params);
    ranges.insert(ranges.end(), shots.begin(), shots.end());
  }
  return normalize_ranges(std::move(ranges), duration);
}

std::vector<TimeRange> scene_cut_ranges(std::span<const AutocutFrame> frames, double duration,
                                        const AutocutSceneParams& params) {
  // Written as a negated comparison so that a NaN duration is refused too.
  if (frames.empty() || !(duration > 0.0)) return {};
  if (every_frame_fits(frames, params)) return shot_ranges(frames, duration, params);
  std::vector<TimeRange> out;
  for (const auto& frame : frames) {
    // With the default lead and tail, a frame at 0.2 s gives 0..1.7 s. A frame far enough past the
    // duration ends before it starts and is dropped below.
    const double start = std::max(frame.seconds - params.lead_seconds, 0.0);
    const double end = std::min(frame.seconds + params.tail_seconds, duration);
    if (end > start + kShortestRange) out.push_back({start, end});
  }
  return out;
}

std::vector<TimeRange> normalize_ranges(std::vector<TimeRange> ranges, double duration) {
  if (ranges.empty() || !(duration > 0.0)) return {};
  std::vector<TimeRange> kept;
  kept.reserve(ranges.size());
  for (const auto& r : ranges) {
    // Clamping comes before the length test: with a duration of 10, the range 9.95..12 shrinks to
    // 0.05 s and is dropped.
    const TimeRange clamped{std::max(r.start, 0.0), std::min(r.end, duration)};
    if (clamped.end > clamped.start + kShortestRange) kept.push_back(clamped);
  }
  // Short ranges are already gone here, so slivers lying close together are not joined into a
  // longer one. Ranges 1..2 and 2.15..3 are 0.15 s apart and become 1..3.
  return audio_analysis::merge_ranges(std::move(kept), kMergeGap);
}

}  // namespace zelvane::smart_autocut
