#pragma once
// A least-recently-used cache of shared byte buffers (base::LruCache, weighed
// by their length), bounded by entry count and by the total byte length of its
// values, behind its own mutex. The lock is held only for a lookup or for an
// insert with its evictions, never while a value is computed, so two threads
// missing on one key may both compute it; the later insert replaces the
// earlier value and the byte total stays exact. If an insert ever fails midway
// (allocation), the cache is bypassed from then on: lookups miss and inserts
// are dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zelvane/base/lru_cache.h"

namespace zelvane::render_resolve {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

template <typename Key, typename Hash>
class LruByteCache {
 public:
  LruByteCache(std::size_t max_entries, std::size_t max_bytes) : cache_(base::LruLimits{max_entries, max_bytes}) {}

  [[nodiscard]] SharedBytes find(const Key& key) {
    std::lock_guard lock(mutex_);
    if (bypassed_) return nullptr;
    const SharedBytes* value = cache_.find(key);
    return value != nullptr ? *value : nullptr;
  }

  void insert(const Key& key, SharedBytes value) {
    if (!value) return;
    std::vector<SharedBytes> leaving;
    std::lock_guard lock(mutex_);
    if (bypassed_) return;
    try {
      leaving = cache_.insert(key, std::move(value));
    } catch (...) {
      bypassed_ = true;
    }
  }

  struct Stats {
    std::size_t entries = 0;
    std::size_t bytes = 0;
  };
  [[nodiscard]] Stats stats() {
    std::lock_guard lock(mutex_);
    const base::LruStats stats = cache_.stats();
    return {stats.entries, static_cast<std::size_t>(stats.weight)};
  }

  void clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
  }

 private:
  struct ByteLength {
    std::uint64_t operator()(const SharedBytes& value) const { return value->size(); }
  };

  std::mutex mutex_;
  base::LruCache<Key, SharedBytes, ByteLength, Hash> cache_;
  bool bypassed_ = false;
};

}  // namespace zelvane::render_resolve
