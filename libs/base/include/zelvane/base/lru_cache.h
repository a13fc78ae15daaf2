#pragma once
// A least-recently-used map bounded by its number of entries and by the total
// weight of its values (bytes, as a rule). Each cache that uses it keeps its
// own figures, its own weight and its own lock:
//
//   find     the value, now the most recently used
//   insert   stores as the most recently used, then evicts from the least
//            recently used end while an entry or weight limit is exceeded
//   leaving  what insert pushed out comes back to the caller, who disposes
//            of it (a frame's buffer back to a pool) after unlocking
//
// A value heavier than the weight limit is never stored (and what its key held
// stays); a value of exactly the limit is, and pushes everything else out. A
// value's weight is taken once, when it is stored.
//
// Not synchronised: the owner holds its own lock around every call. When an
// allocation fails inside insert, the exception leaves the cache as it was
// before the call or with fewer entries, never inconsistent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvane::base {

struct LruLimits {
  std::size_t max_entries = std::numeric_limits<std::size_t>::max();
  std::uint64_t max_weight = std::numeric_limits<std::uint64_t>::max();
};

struct LruStats {
  std::size_t entries = 0;
  std::uint64_t weight = 0;
};

// Weigh: a callable giving a value's weight as std::uint64_t.
template <class Key, class Value, class Weigh, class Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(LruLimits limits, Weigh weigh = {}) : limits_(limits), weigh_(std::move(weigh)) {}

  // The value under `key`, marked most recently used; null when absent. The
  // pointer holds until the next insert or clear.
  [[nodiscard]] const Value* find(const Key& key) {
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->value;
  }

  // Whether `key` is held; the order stays as it is.
  [[nodiscard]] bool contains(const Key& key) const { return map_.contains(key); }

  // Stores `value` under `key`. Returns what left the cache, for the caller to
  // dispose of: the value the key held, then the evicted ones, least recently
  // used first; or `value` itself when it is too heavy to store.
  std::vector<Value> insert(const Key& key, Value value) {
    std::vector<Value> leaving;
    const std::uint64_t weight = weigh_(value);
    if (weight > limits_.max_weight) {
      leaving.push_back(std::move(value));
      return leaving;
    }
    if (const auto it = map_.find(key); it != map_.end()) {
      Entry& entry = *it->second;
      leaving.push_back(std::move(entry.value));
      entry.value = std::move(value);
      weight_ = weight_ - entry.weight + weight;
      entry.weight = weight;
      order_.splice(order_.end(), order_, it->second);
    } else {
      order_.push_back(Entry{key, std::move(value), weight});
      try {
        map_.emplace(key, std::prev(order_.end()));
      } catch (...) {
        order_.pop_back();
        throw;
      }
      weight_ += weight;
    }
    while (!order_.empty() && (order_.size() > limits_.max_entries || weight_ > limits_.max_weight)) {
      Entry& oldest = order_.front();
      leaving.push_back(std::move(oldest.value));
      weight_ -= oldest.weight;
      map_.erase(oldest.key);
      order_.pop_front();
    }
    return leaving;
  }

  [[nodiscard]] LruStats stats() const { return {map_.size(), weight_}; }

  void clear() {
    map_.clear();
    order_.clear();
    weight_ = 0;
  }

 private:
  struct Entry {
    Key key;
    Value value;
    std::uint64_t weight = 0;
  };

  LruLimits limits_;
  Weigh weigh_;
  std::list<Entry> order_;  // least recently used first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> map_;
  std::uint64_t weight_ = 0;
};

}  // namespace zelvane::base
