// The frame cache, the frame buffer pool and the number texts of frame
// decoding.

#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "frame_buffers.h"
#include "zelvane/base/lru_cache.h"
#include "zelvane/base/poisonable_lock.h"
#include "zelvane/base/saturating_cast.h"
#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::media_decode {
namespace {

struct FrameBytes {
  std::uint64_t operator()(const std::shared_ptr<const DecodedFrame>& frame) const { return frame->byte_size(); }
};

struct FrameCache {
  base::LruCache<FrameKey, std::shared_ptr<const DecodedFrame>, FrameBytes, FrameKeyHash> frames{
      base::LruLimits{kFrameCacheMaxFrames, kFrameCacheMaxBytes}};
};

base::PoisonableLock<FrameCache>& frame_cache() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* cache = new base::PoisonableLock<FrameCache>("frame cache lock poisoned");
  return *cache;
}

struct BufferPool {
  std::unordered_map<std::size_t, std::vector<PixelBuffer>> stacks;
  std::size_t count = 0;
};

base::PoisonableLock<BufferPool>& buffer_pool() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* pool = new base::PoisonableLock<BufferPool>("frame buffer pool lock poisoned");
  return *pool;
}

double effective_fps(double fps) { return fps > 0.0 ? fps : 30.0; }

struct FrameCounts {
  static constexpr std::size_t kMaxFiles = 4096;
  std::unordered_map<MediaFileKey, std::int64_t, MediaFileKeyHash> counts;
};

base::PoisonableLock<FrameCounts>& frame_counts() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* counts = new base::PoisonableLock<FrameCounts>("frame count lock poisoned");
  return *counts;
}

}  // namespace

std::size_t FrameKeyHash::operator()(const FrameKey& key) const {
  std::size_t h = key.file.hash();
  h ^= std::hash<std::int64_t>{}(key.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return key.planar ? ~h : h;
}

std::optional<std::int64_t> known_frame_count(const MediaFileKey& file) {
  auto lock = frame_counts().lock();
  if (!lock) return std::nullopt;
  auto& counts = **lock;
  const auto it = counts.counts.find(file);
  if (it == counts.counts.end()) return std::nullopt;
  return it->second;
}

void record_frame_count(const MediaFileKey& file, std::int64_t count) {
  auto lock = frame_counts().lock();
  if (!lock) return;
  auto& counts = **lock;
  // The versions a file had before are of no more use.
  std::erase_if(counts.counts, [&](const auto& entry) { return entry.first.same_path(file); });
  if (counts.counts.size() >= FrameCounts::kMaxFiles) counts.counts.clear();
  counts.counts.insert_or_assign(file, count);
}

std::string seek_time_text(double seconds) {
  if (std::isnan(seconds)) return "NaN";
  if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
  char buffer[400];  // the longest fixed form of a double is about 330 characters
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::int64_t frame_index_at(double seconds, double fps) {
  return base::saturating_cast<std::int64_t>(std::round(seconds * effective_fps(fps)));
}

std::string decoder_seek_text(std::int64_t start, double fps) {
  const double seconds = static_cast<double>(start > 0 ? start : 0) / effective_fps(fps);
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::optional<PixelBuffer> take_pooled_buffer(std::size_t length) {
  auto lock = buffer_pool().lock();
  if (!lock) return std::nullopt;
  auto& pool = **lock;
  const auto it = pool.stacks.find(length);
  if (it == pool.stacks.end() || it->second.empty()) return std::nullopt;
  PixelBuffer buffer = std::move(it->second.back());
  it->second.pop_back();
  if (pool.count > 0) --pool.count;
  return buffer;
}

void release_cached_frame(std::shared_ptr<const DecodedFrame> frame) {
  // Anyone else holding the record or its pixels keeps them alive; the buffer
  // is theirs to free.
  if (!frame || frame.use_count() != 1 || !frame->pixels || frame->pixels.use_count() != 1) return;
  // Sole holder: the buffer (made mutable by read_decoder_frame, shared as
  // const) may be taken over.
  const auto owned = std::const_pointer_cast<PixelBuffer>(frame->pixels);
  give_back_buffer(std::move(*owned));
}

void give_back_buffer(PixelBuffer buffer) {
  if (buffer.empty()) return;
  auto lock = buffer_pool().lock();
  if (!lock || (*lock)->count >= kFrameBufferPoolMaxBuffers) return;
  auto& pool = **lock;
  const std::size_t length = buffer.size();
  pool.stacks[length].push_back(std::move(buffer));
  ++pool.count;
}

void cache_decoded_frame(const FrameKey& key, std::shared_ptr<const DecodedFrame> frame) {
  if (!frame) return;
  std::vector<std::shared_ptr<const DecodedFrame>> leaving;
  {
    auto lock = frame_cache().lock();
    if (!lock) return;
    auto& cache = **lock;
    leaving = cache.frames.insert(key, std::move(frame));
  }
  // The replaced and the evicted frames give their buffers back to the pool.
  for (auto& left : leaving) release_cached_frame(std::move(left));
}

// The frame cache's lookup side, for decode_frame_at.
std::optional<DecodedFrame> cached_frame(const FrameKey& key) {
  auto lock = frame_cache().lock();
  if (!lock) return std::nullopt;
  auto& cache = **lock;
  const auto* frame = cache.frames.find(key);
  if (frame == nullptr) return std::nullopt;
  return **frame;
}

FrameCacheStats frame_cache_stats() {
  auto lock = frame_cache().lock();
  if (!lock) return {};
  auto& cache = **lock;
  return FrameCacheStats{cache.frames.stats().entries, cache.frames.stats().weight};
}

bool frame_cache_contains(const FrameKey& key) {
  auto lock = frame_cache().lock();
  return lock && (*lock)->frames.contains(key);
}

std::size_t frame_buffer_pool_size() {
  auto lock = buffer_pool().lock();
  return lock ? (*lock)->count : 0;
}

void reset_frame_cache() {
  {
    auto lock = frame_counts().lock();
    if (lock) (*lock)->counts.clear();
  }
  {
    auto lock = frame_cache().lock();
    if (lock) (*lock)->frames.clear();
  }
  auto lock = buffer_pool().lock();
  if (lock) {
    (*lock)->stacks.clear();
    (*lock)->count = 0;
  }
}

}  // namespace zelvane::media_decode
