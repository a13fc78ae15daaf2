/*
 * Produces stretched audio one block at a time by keeping a running stream per clip between calls.
 * pitch_stretch_block checks its input, finds or creates the clip's state under the lock, and
 * repositions the stream if the block does not follow the last one. It then resamples the source
 * to 44,100 Hz in chunks, pushes them through SoundTouch and collects the output in a queue until
 * a block is full. Output beyond the block stays queued for the next call, so blocks must be
 * requested in order for the stream to run on.
 */
#include "zelvane/audio_preview/pitch_stretch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "rounding.h"

namespace zelvane::audio_preview {
namespace {

constexpr double kStretchOutRate = 44100.0;
constexpr std::size_t kChunk = 2048;
// Bounds the work of one call to 64 chunks of 2,048 resampled samples, or 131,072 in all; a block
// still short after that is reported as Unavailable.
constexpr int kMaxPasses = 64;

// The rate is kept as its bit pattern so that equality and hash agree exactly, with no tolerance
// between nearly equal rates.
struct StretchKey {
  std::string path;
  std::int64_t start_time = 0;
  std::int64_t trim_start = 0;
  std::uint64_t rate_bits = 0;
  bool operator==(const StretchKey&) const = default;
};

struct StretchKeyHash {
  std::size_t operator()(const StretchKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.path);
    auto mix = [&h](std::uint64_t v) {
      h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    mix(static_cast<std::uint64_t>(k.start_time));
    mix(static_cast<std::uint64_t>(k.trim_start));
    mix(k.rate_bits);
    return h;
  }
};

struct StretchState {
  std::unique_ptr<soundtouch::SoundTouch> processor;
  double source_rate = 0;
  // Fractional index into the source of the next sample to resample.
  double cursor = 0;
  // Stretched samples received from the processor but not yet handed out.
  std::deque<float> queue;
  // Set once the cursor has passed the last source sample; the next pass then flushes the
  // processor.
  bool finished = false;
  // Empty in a new state, which forces the restart branch to set the cursor before first use.
  std::optional<std::int64_t> expected_next;
};

struct Cache {
  std::mutex mutex;
  std::unordered_map<StretchKey, StretchState, StretchKeyHash> states;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Atomic because stretch_restart_count reads it without taking the cache mutex.
std::atomic<std::uint64_t> restarts{0};

std::unique_ptr<soundtouch::SoundTouch> make_processor(double rate) {
  auto p = std::make_unique<soundtouch::SoundTouch>();
  p->setSampleRate(static_cast<unsigned>(kStretchOutRate));
  p->setChannels(1);
  p->setSetting(SETTING_SEQUENCE_MS, 15);
  p->setSetting(SETTING_SEEKWINDOW_MS, 12);
  p->setTempo(std::clamp(static_cast<float>(rate), 0.25f, 4.0f));
  return p;
}

// Takes every sample the processor has ready, up to `limit`.
void drain(soundtouch::SoundTouch& p, std::deque<float>& queue, std::size_t limit) {
  float buf[kChunk];
  while (limit > 0) {
    const auto got = p.receiveSamples(buf, static_cast<unsigned>(std::min(limit, kChunk)));
    if (got == 0) break;
    queue.insert(queue.end(), buf, buf + got);
    limit -= got;
  }
}

}  // namespace

std::expected<std::vector<float>, StretchError> pitch_stretch_block(const std::string& media_path,
                                                                    std::span<const float> samples, double sample_rate,
                                                                    std::int64_t start_time, std::int64_t trim_start,
                                                                    double rate, std::int64_t block_time,
                                                                    std::uint32_t frames) {
  // Written as a negated conjunction so that NaN is rejected too; it runs first, so rate 0 is
  // InvalidInput rather than TempoOutOfRange.
  if (!(std::isfinite(rate) && rate > 0)) return std::unexpected(StretchError::InvalidInput);
  if (std::abs(rate - 1.0) <= 1e-6) return std::unexpected(StretchError::RateApproxUnity);
  if (rate < 0.25 || rate > 4.0) return std::unexpected(StretchError::TempoOutOfRange);
  if (samples.empty() || media_path.empty() || !(std::isfinite(sample_rate) && sample_rate > 0) || frames == 0) {
    return std::unexpected(StretchError::InvalidInput);
  }

  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  const StretchKey key{media_path, start_time, trim_start, std::bit_cast<std::uint64_t>(rate)};
  auto it = c.states.find(key);
  if (it == c.states.end()) {
    // Makes room before the insert, so the table never holds more than the limit.
    if (c.states.size() > kStretchStateLimit - 1) c.states.erase(c.states.begin());
    StretchState fresh;
    fresh.processor = make_processor(rate);
    fresh.source_rate = sample_rate;
    it = c.states.emplace(key, std::move(fresh)).first;
  }
  StretchState& s = it->second;

  if (!s.expected_next || *s.expected_next != block_time) {
    // With rate 1.5, a block 200,000 ticks after the start, trim 100,000 and a 44,100 Hz source, o
    // is 300,000 and the cursor starts at 17,640. A position before the source is moved to its
    // first sample.
    const std::int64_t o = detail::round_i64(rate * static_cast<double>(detail::sat_sub(block_time, start_time)));
    s.cursor = std::max(0.0, (static_cast<double>(o) + static_cast<double>(trim_start)) / 1e6 * s.source_rate);
    s.queue.clear();
    s.processor->clear();
    s.finished = false;
    s.expected_next.reset();
    restarts.fetch_add(1, std::memory_order_relaxed);
  }

  const std::size_t n = samples.size();
  // The step converts the sample rate only, 0.5 for a 22,050 Hz source; the speed change is left
  // to the processor's tempo.
  const double step = s.source_rate / kStretchOutRate;
  std::vector<float> chunk;
  chunk.reserve(kChunk);
  for (int passes = 0; s.queue.size() < frames && passes < kMaxPasses;) {
    if (s.finished) {
      // Pushes out the tail the processor still holds. The loop ends here whether or not that
      // fills the block.
      s.processor->flush();
      drain(*s.processor, s.queue, static_cast<std::size_t>(-1));
      break;
    }
    chunk.clear();
    while (chunk.size() < kChunk && s.cursor <= static_cast<double>(n - 1)) {
      // The last sample has no right-hand neighbour to interpolate with, so an exact hit is
      // copied.
      if (s.cursor == static_cast<double>(n - 1)) {
        chunk.push_back(samples[n - 1]);
      } else {
        const auto i = static_cast<std::size_t>(s.cursor);
        const auto f = static_cast<float>(s.cursor - static_cast<double>(i));
        chunk.push_back(samples[i] + (samples[i + 1] - samples[i]) * f);
      }
      s.cursor += step;
    }
    if (chunk.empty()) {
      s.finished = true;
      continue;
    }
    s.processor->putSamples(chunk.data(), static_cast<unsigned>(chunk.size()));
    // Caps the queue at one block plus one chunk; anything more waits inside the processor.
    const std::size_t want = frames + kChunk > s.queue.size() ? frames + kChunk - s.queue.size() : 0;
    drain(*s.processor, s.queue, want);
    ++passes;
  }

  if (s.queue.size() < frames) {
    // Dropping the state means the next call for this clip starts a fresh stream.
    c.states.erase(it);
    return std::unexpected(StretchError::Unavailable);
  }
  // For 1,024 frames the advance is 23,219.95 ticks, rounded to 23,220; a caller stepping by
  // 23,219 would restart the stream on each block.
  s.expected_next = detail::sat_add(block_time, detail::round_i64(frames / kStretchOutRate * 1e6));
  std::vector<float> out(s.queue.begin(), s.queue.begin() + frames);
  s.queue.erase(s.queue.begin(), s.queue.begin() + frames);
  return out;
}

std::size_t stretch_state_count() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.states.size();
}

std::uint64_t stretch_restart_count() { return restarts.load(std::memory_order_relaxed); }

}  // namespace zelvane::audio_preview
