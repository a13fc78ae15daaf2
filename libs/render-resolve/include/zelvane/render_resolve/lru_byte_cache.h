#pragma once
// A least-recently-used cache of shared byte buffers, bounded by entry count and
// by the total byte length of its values, behind its own mutex. The lock is held
// only for a lookup or for an insert with its evictions, never while a value is
// computed, so two threads missing on one key may both compute it; the later
// insert replaces the earlier value and the byte total stays exact. If an insert
// ever fails midway (allocation), the cache is bypassed from then on: lookups
// miss and inserts are dropped.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zelvane::render_resolve {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

template <typename Key, typename Hash>
class LruByteCache {
 public:
  LruByteCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  [[nodiscard]] SharedBytes find(const Key& key) {
    std::lock_guard lock(mutex_);
    if (bypassed_) return nullptr;
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.value;
  }

  void insert(const Key& key, SharedBytes value) {
    if (!value) return;
    const std::size_t len = value->size();
    std::lock_guard lock(mutex_);
    if (bypassed_ || len > max_bytes_) return;
    try {
      auto it = map_.find(key);
      if (it != map_.end()) {
        bytes_ -= it->second.value->size();
        it->second.value = std::move(value);
        order_.splice(order_.end(), order_, it->second.position);
      } else {
        order_.push_back(key);
        try {
          map_.emplace(key, Entry{std::move(value), std::prev(order_.end())});
        } catch (...) {
          order_.pop_back();
          throw;
        }
      }
      bytes_ += len;
      while (!order_.empty() && (bytes_ > max_bytes_ || order_.size() > max_entries_)) {
        auto victim = map_.find(order_.front());
        bytes_ -= victim->second.value->size();
        map_.erase(victim);
        order_.pop_front();
      }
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
    return {map_.size(), bytes_};
  }

  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
    order_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    SharedBytes value;
    typename std::list<Key>::iterator position;
  };

  const std::size_t max_entries_;
  const std::size_t max_bytes_;
  std::mutex mutex_;
  std::list<Key> order_;  // least recently used first
  std::unordered_map<Key, Entry, Hash> map_;
  std::size_t bytes_ = 0;
  bool bypassed_ = false;
};

}  // namespace zelvane::render_resolve
