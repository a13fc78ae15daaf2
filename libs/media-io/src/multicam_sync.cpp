/*
 * Measures how much later or earlier each recording hears a scene than the first one does. A file
 * is decoded, reduced to a loudness envelope and slid against the envelope of the first file, and
 * the shift that fits best is turned into seconds. Comparing loudness instead of samples keeps the
 * search small: 30 seconds at 44100 Hz become 600 values.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "zelvane/media_io/media_io.h"

namespace zelvane::media_io {
namespace {

constexpr double kEnvelopeSeconds = 30.0;
constexpr double kStepSeconds = 0.05;

// The range checks come before the cast because converting NaN or an out-of-range double to an
// integer is undefined; NaN fails the first test and gives 0.
std::uint32_t rate_u32(double rate) {
  if (!(rate > 0)) return 0;
  if (rate >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rate);
}

// A limit of 2.0 s gives 40 steps, while zero or a negative limit gives 1. NaN must be caught
// first, as it would pass through the clamp into the cast.
std::int64_t lag_steps(double max_lag_seconds) {
  const double steps = std::round(max_lag_seconds / kStepSeconds);
  if (std::isnan(steps)) return 1;
  return static_cast<std::int64_t>(std::clamp(steps, 1.0, 2147483647.0));
}

bool all_zero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// The lag of `other` against `ref` with the best normalised correlation; the
// most negative lag among equal scores. Only lags with at least one pair are scored.
double best_offset(const std::vector<float>& ref, const std::vector<float>& other, std::int64_t max_lag) {
  const auto len_r = static_cast<std::int64_t>(ref.size());
  const auto len_o = static_cast<std::int64_t>(other.size());
  // At either bound exactly one pair of values overlaps, so a huge max_lag costs no more than the
  // envelope lengths allow.
  const std::int64_t lo = std::max(-max_lag, -(len_r - 1));
  const std::int64_t hi = std::min(max_lag, len_o - 1);
  double best = -std::numeric_limits<double>::infinity();
  std::int64_t best_lag = 0;
  for (std::int64_t lag = lo; lag <= hi; ++lag) {
    const std::int64_t first = std::max<std::int64_t>(0, -lag);
    const std::int64_t last = std::min(len_r, len_o - lag);
    if (first >= last) continue;
    double dot = 0, er = 0, eo = 0;
    for (std::int64_t i = first; i < last; ++i) {
      const double r = ref[static_cast<std::size_t>(i)];
      // Pairing ref[i] with other[i + lag] sets the sign: sound 20 steps later in `other` gives
      // lag 20, hence +1.0 s.
      const double o = other[static_cast<std::size_t>(i + lag)];
      dot += r * o;
      er += r * r;
      eo += o * o;
    }
    // The energies cover the overlap alone, so scores of different overlap lengths compare. The
    // small term turns 0/0 on a silent overlap into 0.
    const double score = dot / (std::sqrt(er) * std::sqrt(eo) + 1e-9);
    if (score > best) {
      best = score;
      best_lag = lag;
    }
  }
  return static_cast<double>(best_lag) * kStepSeconds;
}

}  // namespace

Envelope multicam_envelope(const ClipAudio& audio) {
  const std::uint32_t r = rate_u32(audio.sample_rate);
  if (audio.samples.empty()) {
    Envelope empty;
    empty.sample_rate = r;
    return empty;
  }
  // At 44100 Hz the limit is 1323000 samples and the hop 2205. A rate of 0 makes the limit 0, and
  // the lower bounds then leave one sample in one bucket.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::floor(kEnvelopeSeconds * r));
  const std::uint64_t length = std::max<std::uint64_t>(1, std::min<std::uint64_t>(audio.samples.size(), limit));
  const std::uint64_t hop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(r * kStepSeconds)));
  const std::uint64_t buckets = std::max<std::uint64_t>(1, (length + hop - 1) / hop);
  return rms_envelope(std::span<const float>(audio.samples.data(), static_cast<std::size_t>(length)), r, buckets);
}

std::expected<std::vector<double>, std::string> multicam_sync(const std::vector<std::string>& paths,
                                                              double max_lag_seconds) {
  if (paths.size() < 2) return std::vector<double>(paths.size(), 0.0);
  DecodeOptions options;
  options.max_seconds = kEnvelopeSeconds;
  auto reference = decode_audio_file(paths.front(), options);
  if (!reference) return std::unexpected(std::move(reference).error());
  const std::vector<float> ref = multicam_envelope(*reference).peaks;
  reference->samples = {};
  const bool ref_silent = ref.empty() || all_zero(ref);
  const std::int64_t max_lag = lag_steps(max_lag_seconds);

  std::vector<double> offsets{0.0};
  for (std::size_t k = 1; k < paths.size(); ++k) {
    auto audio = decode_audio_file(paths[k], options);
    if (!audio) return std::unexpected(std::move(audio).error());
    const std::vector<float> other = multicam_envelope(*audio).peaks;
    // Silence would score 0 at every lag, and the search would then report the most negative one
    // instead of 0.0.
    offsets.push_back(ref_silent || other.empty() || all_zero(other) ? 0.0 : best_offset(ref, other, max_lag));
  }
  return offsets;
}

}  // namespace zelvane::media_io
