/*
 * Checks the two lookups that turn an effect type string into an id from the built-in list.
 * resolve_effect_id takes an id, its all-underscore form or one of a few aliases, while
 * canonical_effect_name refuses the aliases and four of the grading ids. One test sweeps the whole
 * list and compares totals; the other tries strings close to the boundary.
 */
#include "zelvane/render_resolve/effect_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zelvane::render_resolve {
namespace {

// Converts all hyphens at once, since an id with mixed separators is refused.
std::string underscored(std::string_view id) {
  std::string s(id);
  for (char& c : s) c = c == '-' ? '_' : c;
  return s;
}

// These four ids resolve, but canonical_effect_name refuses them in both spellings.
bool resolve_only(std::string_view id) {
  return id == "curves-rgb" || id == "lift-gamma-gain" || id == "hsl-secondary" || id == "hue-curves";
}

// Walks every id and its "_" form through both functions and counts the
// accepted strings.
TEST(EffectCatalogue, EveryIdAndUnderscoreForm) {
  const auto ids = effect_ids();
  ASSERT_EQ(ids.size(), 266u);
  // A set drops duplicates, so an equal size proves the ids distinct.
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), 266u);
  ASSERT_EQ(grading_effect_ids().size(), 33u);
  EXPECT_EQ(ids[0], "gaussian-blur");
  EXPECT_EQ(ids[32], "hue-curves");
  EXPECT_EQ(ids[33], "3d-zoom");
  EXPECT_EQ(ids[265], "zoom-blur");
  std::set<std::string> catalogue, resolved;
  for (auto id : ids) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(resolve_effect_id(id), id);
    EXPECT_EQ(canonical_effect_name(id), resolve_only(id) ? std::nullopt : std::optional(id));
    resolved.insert(std::string(id));
    if (!resolve_only(id)) catalogue.insert(std::string(id));
    // An id without a hyphen has no second spelling to try.
    if (id.find('-') != std::string_view::npos) {
      const std::string u = underscored(id);
      EXPECT_EQ(resolve_effect_id(u), id);
      EXPECT_EQ(canonical_effect_name(u), resolve_only(id) ? std::nullopt : std::optional(id));
      resolved.insert(u);
      if (!resolve_only(id)) catalogue.insert(u);
    }
  }
  // The aliases cannot be derived from an id, so they are added by hand. The totals fit together:
  // 443 catalogue strings, plus 8 for the four resolve-only ids in two spellings, plus these 4,
  // make 455.
  for (const char* extra : {"blur", "color-wheels", "color_wheels", "secondary_color"}) resolved.insert(extra);
  EXPECT_EQ(catalogue.size(), 443u);
  EXPECT_EQ(resolved.size(), 455u);
}

TEST(EffectCatalogue, AliasesAndNearMisses) {
  struct Case {
    const char* type;
    std::optional<std::string_view> resolved;
    std::optional<std::string_view> catalogue;
  };
  const std::optional<std::string_view> none;
  // Aliases match as whole strings, so "blur-2" and "color-wheel" stay ids of their own. Case and
  // surrounding blanks count, and "secondary_color" has no hyphenated twin.
  const Case cases[] = {
      {"hue_rotate", "hue-rotate", "hue-rotate"},
      {"vantor_camera_shake", "vantor-camera-shake", "vantor-camera-shake"},
      {"blur", "gaussian-blur", none},
      {"blur-2", "blur-2", "blur-2"},
      {"blur_2", "blur-2", "blur-2"},
      {"color-wheels", "lift-gamma-gain", none},
      {"color_wheels", "lift-gamma-gain", none},
      {"color-wheel", "color-wheel", "color-wheel"},
      {"secondary_color", "hsl-secondary", none},
      {"secondary-color", none, none},
      {"curves_rgb", "curves-rgb", none},
      {"curves-rgb", "curves-rgb", none},
      {"sci-fi_scan", none, none},  // a mix of separators
      {"Glow", none, none},
      {" glow", none, none},
      {"glow ", none, none},
      {"crt", "crt", "crt"},
      {"negative-graffiti-iii", "negative-graffiti-iii", "negative-graffiti-iii"},
      {"overlay_paper_texture", "overlay-paper-texture", "overlay-paper-texture"},
      {"core-matte", none, none},
      {"", none, none},
      {"ab", none, none},
      {"overlay-paper-texturex", none, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_effect_id(c.type), c.resolved) << c.type;
    EXPECT_EQ(canonical_effect_name(c.type), c.catalogue) << c.type;
  }
}

}  // namespace
}  // namespace zelvane::render_resolve
