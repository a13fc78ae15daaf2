// The frame cache, the frame buffer pool and the number texts of frame
// decoding.

#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <unordered_map>

#include "frame_buffers.h"
#include "poison_mutex.h"
#include "zelvane/base/saturating_cast.h"
#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::media_decode {
namespace {

struct FrameCache {
  PoisonMutex mutex;
  std::unordered_map<FrameKey, std::shared_ptr<const DecodedFrame>, FrameKeyHash> frames;
  std::deque<FrameKey> order;  // least recently used first
  std::uint64_t bytes = 0;
};

FrameCache& frame_cache() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* cache = new FrameCache;
  return *cache;
}

struct BufferPool {
  PoisonMutex mutex;
  std::unordered_map<std::size_t, std::vector<PixelBuffer>> stacks;
  std::size_t count = 0;
};

BufferPool& buffer_pool() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* pool = new BufferPool;
  return *pool;
}

void remove_first(std::deque<FrameKey>& order, const FrameKey& key) {
  for (auto it = order.begin(); it != order.end(); ++it) {
    if (*it == key) {
      order.erase(it);
      return;
    }
  }
}

double effective_fps(double fps) { return fps > 0.0 ? fps : 30.0; }

}  // namespace

std::size_t FrameKeyHash::operator()(const FrameKey& key) const {
  std::size_t h = key.file.hash();
  return h ^ (std::hash<std::int64_t>{}(key.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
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
  auto& pool = buffer_pool();
  auto lock = pool.mutex.lock();
  if (!lock) return std::nullopt;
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
  PixelBuffer buffer = std::move(*owned);
  if (buffer.empty()) return;
  auto& pool = buffer_pool();
  auto lock = pool.mutex.lock();
  if (!lock || pool.count >= kFrameBufferPoolMaxBuffers) return;
  const std::size_t length = buffer.size();
  pool.stacks[length].push_back(std::move(buffer));
  ++pool.count;
}

void cache_decoded_frame(const FrameKey& key, std::shared_ptr<const DecodedFrame> frame) {
  auto& cache = frame_cache();
  auto lock = cache.mutex.lock();
  if (!lock || !frame) return;
  const std::uint64_t length = frame->byte_size();
  if (length > kFrameCacheMaxBytes) return;
  auto [it, inserted] = cache.frames.try_emplace(key);
  std::shared_ptr<const DecodedFrame> old = std::exchange(it->second, std::move(frame));
  if (!inserted) {
    cache.bytes -= old->byte_size();
    remove_first(cache.order, key);
    release_cached_frame(std::move(old));
  }
  cache.order.push_back(key);
  cache.bytes += length;
  while ((cache.bytes > kFrameCacheMaxBytes && !cache.order.empty()) || cache.order.size() > kFrameCacheMaxFrames) {
    const FrameKey front = std::move(cache.order.front());
    cache.order.pop_front();
    const auto found = cache.frames.find(front);
    if (found == cache.frames.end()) continue;
    std::shared_ptr<const DecodedFrame> evicted = std::move(found->second);
    cache.frames.erase(found);
    cache.bytes -= evicted->byte_size();
    release_cached_frame(std::move(evicted));
  }
}

// The frame cache's lookup side, for decode_frame_at.
std::optional<DecodedFrame> cached_frame(const FrameKey& key) {
  auto& cache = frame_cache();
  auto lock = cache.mutex.lock();
  if (!lock) return std::nullopt;
  const auto it = cache.frames.find(key);
  if (it == cache.frames.end()) return std::nullopt;
  remove_first(cache.order, key);
  cache.order.push_back(key);
  return *it->second;
}

FrameCacheStats frame_cache_stats() {
  auto& cache = frame_cache();
  auto lock = cache.mutex.lock();
  if (!lock) return {};
  return FrameCacheStats{cache.frames.size(), cache.bytes};
}

bool frame_cache_contains(const FrameKey& key) {
  auto& cache = frame_cache();
  auto lock = cache.mutex.lock();
  return lock && cache.frames.contains(key);
}

std::size_t frame_buffer_pool_size() {
  auto& pool = buffer_pool();
  auto lock = pool.mutex.lock();
  return lock ? pool.count : 0;
}

void reset_frame_cache() {
  {
    auto& cache = frame_cache();
    auto lock = cache.mutex.lock();
    if (lock) {
      cache.frames.clear();
      cache.order.clear();
      cache.bytes = 0;
    }
  }
  auto& pool = buffer_pool();
  auto lock = pool.mutex.lock();
  if (lock) {
    pool.stacks.clear();
    pool.count = 0;
  }
}

}  // namespace zelvane::media_decode
