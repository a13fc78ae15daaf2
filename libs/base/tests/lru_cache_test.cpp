#include "zelvane/base/lru_cache.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

// Values are texts weighing their length.
struct TextWeight {
  std::uint64_t operator()(const std::string& text) const { return text.size(); }
};
using TextCache = LruCache<int, std::string, TextWeight>;

std::vector<std::string> texts(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(LruCache, TheEntryLimitEvictsTheLeastRecentlyUsed) {
  TextCache cache(LruLimits{3, 100});
  EXPECT_TRUE(cache.insert(1, "a").empty());
  EXPECT_TRUE(cache.insert(2, "b").empty());
  EXPECT_TRUE(cache.insert(3, "c").empty());
  ASSERT_NE(cache.find(1), nullptr);  // 1 is now the most recently used
  EXPECT_TRUE(cache.contains(2));     // asking does not touch the order
  EXPECT_EQ(cache.insert(4, "d"), texts({"b"}));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_EQ(*cache.find(1), "a");
  EXPECT_EQ(cache.insert(5, "e"), texts({"c"}));
  EXPECT_EQ(cache.stats().entries, 3u);
  EXPECT_EQ(cache.stats().weight, 3u);
}

TEST(LruCache, TheWeightLimitAndItsBoundary) {
  TextCache cache(LruLimits{100, 10});
  (void)cache.insert(1, "aaaa");
  (void)cache.insert(2, "bbbb");
  // Over the limit by one: the oldest leaves.
  EXPECT_EQ(cache.insert(3, "ccc"), texts({"aaaa"}));
  EXPECT_EQ(cache.stats().weight, 7u);
  // Exactly the limit is kept and pushes everything else out, oldest first.
  EXPECT_EQ(cache.insert(4, "0123456789"), texts({"bbbb", "ccc"}));
  EXPECT_EQ(cache.stats().entries, 1u);
  EXPECT_EQ(cache.stats().weight, 10u);
  // One above is never stored, and what the key held stays.
  EXPECT_EQ(cache.insert(4, "0123456789X"), texts({"0123456789X"}));
  EXPECT_EQ(*cache.find(4), "0123456789");
  EXPECT_EQ(cache.stats().weight, 10u);
}

TEST(LruCache, ReplacingHandsBackTheOldValueAndKeepsTheWeightExact) {
  TextCache cache(LruLimits{2, 100});
  (void)cache.insert(1, "one");
  (void)cache.insert(2, "two");
  EXPECT_EQ(cache.insert(1, "uno!"), texts({"one"}));
  EXPECT_EQ(cache.stats().weight, 7u);
  // The replaced key became the most recently used.
  EXPECT_EQ(cache.insert(3, "x"), texts({"two"}));
  EXPECT_EQ(*cache.find(1), "uno!");
  cache.clear();
  EXPECT_EQ(cache.stats().entries, 0u);
  EXPECT_EQ(cache.stats().weight, 0u);
  EXPECT_EQ(cache.find(1), nullptr);
}

TEST(LruCache, NoEntryAllowedGivesEveryValueBack) {
  TextCache cache(LruLimits{0, 100});
  EXPECT_EQ(cache.insert(1, "a"), texts({"a"}));
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(cache.stats().weight, 0u);
}

}  // namespace
}  // namespace zelvane::base
