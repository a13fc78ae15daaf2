/*
 * Guards the table of transition names and the lookup that maps a text to its canonical id. Ids
 * must answer themselves, listed aliases must lead to an id, and near misses must be refused
 * instead of corrected. The id list has to stay sorted by bytes, since the alias test looks names
 * up in it by binary search.
 */
#include "zelvane/render_resolve/transition_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace zelvane::render_resolve {
namespace {

TEST(TransitionCatalogue, EveryIdAnswersItselfInByteOrder) {
  const auto ids = transition_ids();
  ASSERT_EQ(ids.size(), 249u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Sorted order alone allows equal neighbours; the set proves that no id occurs twice.
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), ids.size());
  for (auto id : ids) {
    EXPECT_EQ(canonical_transition_name(id), id) << id;
    EXPECT_GE(id.size(), 3u);
    EXPECT_LE(id.size(), 31u);
    for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << id;
  }
  // Digits sort before letters in byte order, so an id starting with 3 comes first.
  EXPECT_EQ(ids.front(), "3d-cube");
  EXPECT_EQ(ids.back(), "zorbit-transition");
}

TEST(TransitionCatalogue, Aliases) {
  struct Case {
    const char* text;
    const char* id;
  };
  const Case cases[] = {
      {"blur_dissolve", "blur-dissolve"},  {"crossFade", "cross-dissolve"},    {"cross_fade", "cross-dissolve"},
      {"crossfade", "cross-dissolve"},     {"dip_to_black", "fade-to-black"},  {"dip_to_white", "fade-to-white"},
      {"fade_to_black", "fade-to-black"},  {"fade_to_white", "fade-to-white"}, {"glitch", "glitch-transition"},
      {"pixelate", "pixelate-transition"}, {"slide_down", "slide-down"},       {"slide_left", "slide-left"},
      {"slide_right", "slide-right"},      {"slide_up", "slide-up"},           {"wipe_down", "wipe-down"},
      {"wipe_left", "wipe-left"},          {"wipe_right", "wipe-right"},       {"wipe_up", "wipe-up"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_transition_name(c.text), c.id) << c.text;
  // An alias is never returned, and only returned ids are rows of the table.
  const auto ids = transition_ids();
  // Aliases live outside the id list, while their targets must be in it; otherwise a lookup could
  // return a name that has no row.
  for (const auto& c : cases) {
    EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), std::string_view(c.text))) << c.text;
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), std::string_view(c.id))) << c.id;
  }
}

// Matching is exact: no trimming, no case folding and no general swap of underscore for hyphen.
// "crossFade" is accepted only as a listed alias, so "CROSSFADE" and "cross-fade" fail.
TEST(TransitionCatalogue, RefusesNearMisses) {
  for (const char* text : {"Cross-dissolve", "cross dissolve", " cross-dissolve", "cross-dissolve ", "push_left", "",
                           "xy", "CROSSFADE", "cross-fade", "dip_to_color", "crossfad"}) {
    EXPECT_EQ(canonical_transition_name(text), std::nullopt) << text;
  }
  // An id in its own right, although the alias "dip_to_black" leads to "fade-to-black".
  EXPECT_EQ(canonical_transition_name("dip-to-black"), "dip-to-black");
  EXPECT_EQ(canonical_transition_name("blur"), "blur");
  EXPECT_EQ(canonical_transition_name("cut"), "cut");
  // The longest length allowed, 31 characters; one more character, as tested below, must find
  // nothing.
  EXPECT_EQ(canonical_transition_name("chromatic-aberration-transition"), "chromatic-aberration-transition");
  EXPECT_EQ(canonical_transition_name(std::string(32, 'a')), std::nullopt);
  EXPECT_EQ(canonical_transition_name("chromatic-aberration-transitionx"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::render_resolve
