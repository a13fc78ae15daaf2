// The two catalogues the assistant's actions aim at: the effect catalogue and
// the transition name table, checked row by row against the shader tables.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>
#include <string>

#include "counting_allocator.h"
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/effect_catalog.h"
#include "zelvane/agent_dispatch/transition_types.h"
#include "zelvane/effects/pipeline.h"
#include "zelvane/render_resolve/transition_catalogue.h"
#include "zelvane/transitions/pipeline.h"

namespace zelvane::agent_dispatch {
namespace {

// Checks the effect catalogue and the transition table entry by entry, working out ids from the
// names alone so that a mistyped row cannot vouch for itself. id_from_name does this for effects
// by cutting off the affixes of the entry's form, and fallback_rule does it for transitions to
// show where the table departs from the plain rule. The ids are also collected in sets and
// compared with the shader tables in both directions, which catches missing rows as well as
// surplus ones. Separate case lists pin the names that must be refused, and one test holds the
// effect lookup to zero heap allocations.
std::string id_from_name(const CatalogEntry& e) {
  std::string_view core = e.name;
  // The affixes are cut by length and not compared. apply_crt_effect has 16 characters, so 16 - 6
  // - 7 = 3 leaves crt. A name must be at least as long as its affixes, because the subtraction is
  // unsigned.
  switch (e.form) {
    case CatalogForm::Effect: core = core.substr(6, core.size() - 6 - 7); break;  // apply_ .. _effect
    case CatalogForm::Filter: core = core.substr(6, core.size() - 6 - 7); break;  // apply_ .. _filter
    case CatalogForm::Body: core = core.substr(6, core.size() - 6 - 5); break;    // apply_ .. _body
    case CatalogForm::Add: core = core.substr(4); break;                          // add_ ..
  }
  std::string id(core);
  for (char& c : id) c = c == '_' ? '-' : c;
  return id;
}

TEST(EffectCatalog, EveryEntryResolvesToTheIdItsFormGives) {
  const auto catalog = effect_catalog();
  ASSERT_EQ(catalog.size(), 390u);
  std::map<CatalogForm, int> per_form;
  std::map<std::string_view, int> names_per_id;
  for (const CatalogEntry& e : catalog) {
    SCOPED_TRACE(std::string(e.name));
    ++per_form[e.form];
    ++names_per_id[e.id];
    // The lookup and the local derivation must both reach the stored id, so an error in either one
    // shows up by itself.
    EXPECT_EQ(resolve_effect_catalog_id(e.name), e.id);
    EXPECT_EQ(id_from_name(e), e.id);
    // Real names meet both bounds: add_pop_in has 10 characters and
    // apply_overlay_paper_texture_effect has 34. The case list below also tries names of 9 and 35
    // characters, just outside them.
    EXPECT_GE(e.name.size(), 10u);
    EXPECT_LE(e.name.size(), 34u);
  }
  EXPECT_EQ(per_form[CatalogForm::Effect], 262);
  EXPECT_EQ(per_form[CatalogForm::Filter], 88);
  EXPECT_EQ(per_form[CatalogForm::Body], 15);
  EXPECT_EQ(per_form[CatalogForm::Add], 25);
  EXPECT_EQ(names_per_id.size(), 346u);
  // 390 names on 346 ids leave 44 names to spare. Exactly 44 ids with two names use them all up,
  // so no id has three.
  EXPECT_EQ(std::ranges::count_if(names_per_id, [](const auto& entry) { return entry.second == 2; }), 44);
}

TEST(EffectCatalog, EffectFormIdsAreExactlyTheShaderRowsWithACatalogueName) {
  std::set<std::string_view> effect_ids;
  for (const CatalogEntry& e : effect_catalog()) {
    if (e.form == CatalogForm::Effect) effect_ids.insert(e.id);
  }
  int other_filters = 0;
  for (const CatalogEntry& e : effect_catalog()) {
    SCOPED_TRACE(std::string(e.name));
    if (e.form == CatalogForm::Effect) {
      EXPECT_NE(effects::find_effect_shader(e.id), nullptr);
    } else if (e.form == CatalogForm::Filter && !effect_ids.contains(e.id)) {
      ++other_filters;
      EXPECT_EQ(effects::find_effect_shader(e.id), nullptr);
    } else {
      EXPECT_TRUE(effect_ids.contains(e.id)) << "body, add and the four shared filter ids are effect-form ids";
    }
  }
  // Of the 88 filter names, 4 share an id with an effect, which leaves 84. Those 4 plus the 15
  // body and 25 add names make up the 44 doubled ids of the test above.
  EXPECT_EQ(other_filters, 84);
  // The loop above goes from catalogue to shader table; this one goes back. A new shader row
  // without an effect name fails here until it is either catalogued or added to the expected set.
  std::set<std::string> uncatalogued;
  for (const auto& row : effects::effect_shader_table()) {
    if (!effect_ids.contains(row.name)) uncatalogued.insert(row.name);
  }
  EXPECT_EQ(uncatalogued,
            (std::set<std::string>{"core-matte", "curves-rgb", "hsl-secondary", "hue-curves", "lift-gamma-gain"}));
}

TEST(EffectCatalog, AcceptsOnlyListedNamesExactly) {
  // An empty optional means the name is refused. Only the last suffix belongs to the form, so
  // apply_cat_filter_effect keeps its inner word and gives cat-filter.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"apply_crt_effect", "crt"},
      {"add_pop_in", "pop-in"},
      {"apply_negative_graffiti_iii_effect", "negative-graffiti-iii"},
      {"apply_overlay_paper_texture_effect", "overlay-paper-texture"},
      {"apply_clone_body", "clone"},
      {"apply_clone_effect", "clone"},
      {"apply_food_warm_filter", "food-warm"},
      {"apply_food_warm_effect", "food-warm"},
      {"apply_cat_filter_effect", "cat-filter"},
      {"apply_night_filters_effect", "night-filters"},
      {"apply_particle_effects_effect", "particle-effects"},
      {"apply_teal_orange_filter", "teal-orange"},
      // A form's rule applied to an id the form does not list.
      {"apply_sparkle_filter", std::nullopt},
      {"apply_crt_filter", std::nullopt},
      {"add_crt", std::nullopt},
      {"apply_teal_orange_effect", std::nullopt},
      {"apply_crt_body", std::nullopt},
      // Case, blanks, hyphens, partial forms.
      {"Apply_crt_effect", std::nullopt},
      {"apply_CRT_effect", std::nullopt},
      {"apply_crt_effect ", std::nullopt},
      {" apply_crt_effect", std::nullopt},
      {"apply-crt-effect", std::nullopt},
      {"apply_teal-orange_filter", std::nullopt},
      {"apply_crt", std::nullopt},
      {"crt", std::nullopt},
      {"apply_crt_effects", std::nullopt},
      {"", std::nullopt},
      {"add_pop_i", std::nullopt},  // 9 bytes
      {"apply_overlay_paper_texture_effectx", std::nullopt},
      // Alias names of the dispatcher are not catalogue names.
      {"enable_chroma", std::nullopt},
      {"equalize_audio", std::nullopt},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(resolve_effect_catalog_id(name), want);
  }
}

TEST(EffectCatalog, LookupAllocatesNothing) {
  std::size_t found = 0;
  const long lookups = testing::count_allocations([&] {
    // Hits are summed here and checked after the lambda returns, so that no assertion code runs
    // while allocations are being counted. The unknown name that follows adds nothing, which keeps
    // the total at 390.
    for (const CatalogEntry& e : effect_catalog()) found += resolve_effect_catalog_id(e.name).has_value() ? 1 : 0;
    found += resolve_effect_catalog_id("apply_not_a_catalogue_effect").has_value() ? 1 : 0;
  });
  EXPECT_EQ(found, 390u);
  EXPECT_EQ(lookups, 0);
  // The counter counts: a string of this length allocates.
  static std::string sink;
  EXPECT_GT(testing::count_allocations([] { sink.assign(100, 'x'); }), 0);
}

// What rule 4 alone gives for a name.
std::string fallback_rule(std::string_view name) {
  if (name.starts_with("apply_")) name.remove_prefix(6);
  // One suffix is removed, not a run of them: zorbit_transition_transition becomes
  // zorbit_transition.
  if (name.size() >= 11 && name.ends_with("_transition")) name.remove_suffix(11);
  return normalize_transition_word(name);
}

TEST(TransitionNames, TableHoldsEveryCatalogueIdAndTheThreeLegacyRows) {
  const auto table = transition_name_table();
  ASSERT_EQ(table.size(), 252u);
  const auto ids = render_resolve::transition_ids();
  ASSERT_EQ(ids.size(), 249u);
  std::set<std::string_view> row_ids;
  std::set<std::string> differing;
  for (const TransitionNameRow& row : table) {
    SCOPED_TRACE(row.name);
    row_ids.insert(row.id);
    EXPECT_TRUE(is_transition_action(row.name));
    EXPECT_EQ(resolve_transition_type(row.name, {}), row.id);
    // These are the rows that cannot be dropped in favour of the rule. The ending matters, for
    // instance: apply_dip_to_black_transition must give dip-to-black, while apply_dip_to_black
    // gives fade-to-black.
    if (fallback_rule(row.name) != row.id) differing.insert(row.name);
  }
  // The table has 252 rows but the set must shrink to the 249 catalogue ids, so the three extra
  // rows may only repeat ids that other rows already carry.
  EXPECT_EQ(row_ids, std::set<std::string_view>(ids.begin(), ids.end()));
  std::set<std::string_view> shader_names;
  for (const auto& row : transitions::transition_shader_table()) shader_names.insert(row.name);
  EXPECT_EQ(shader_names.size(), 249u);
  EXPECT_EQ(row_ids, shader_names);
  // Where the table and the fallback rule part ways.
  EXPECT_EQ(differing, (std::set<std::string>{"apply_blur_transition", "apply_dip_to_black_transition",
                                              "apply_dip_to_white_transition", "apply_dissolve_transition"}));
  EXPECT_EQ(resolve_transition_type("apply_zorbit_snap_transition", {}), "zorbit-snap");
  EXPECT_EQ(resolve_transition_type("apply_zorbit_transition_transition", {}), "zorbit-transition");
}

TEST(TransitionNames, ResolverRules) {
  // An empty transitionType gives way to type, and a lone non-string value ends in the plain word
  // transition. A direction is lower-cased and appended for slide, wipe and push without being
  // checked against a list, so diagonal gives slide-diagonal and Down_Left keeps its underscore.
  // Zoom ignores it.
  const struct {
    std::string_view name;
    std::string_view params;
    std::string_view want;
  } cases[] = {
      {"apply_transition", R"({"transitionType": "crossfade"})", "cross-dissolve"},
      {"apply_transition", R"({"type": "Whip_Pan"})", "Whip-Pan"},
      {"apply_transition", R"({"transitionType": "", "type": "fade"})", "fade"},
      {"apply_transition", R"({"transitionType": 3})", "transition"},
      {"apply_transition", "{}", "transition"},
      {"apply_transition", R"({"type": "checker_board"})", "checker"},
      {"apply_transition", R"({"type": "dip-to-white"})", "fade-to-white"},
      {"apply_slide_transition", R"({"direction": "UP"})", "slide-up"},
      {"apply_slide_transition", R"({"direction": "diagonal"})", "slide-diagonal"},
      {"apply_slide_transition", "{}", "slide"},
      {"apply_wipe_transition", R"({"direction": "left"})", "wipe-left"},
      {"apply_push_transition", R"({"direction": "Down_Left"})", "push-down_left"},
      {"apply_zoom_transition", R"({"direction": "left"})", "zoom"},
      {"apply_dip_to_black_transition", "{}", "dip-to-black"},
      {"apply_dip_to_black", "{}", "fade-to-black"},
      {"apply_dip_to_white", "{}", "fade-to-white"},
      {"apply_crossfade", "{}", "cross-dissolve"},
      {"apply_blur_transition", "{}", "blur"},
      {"apply_blur_dissolve_transition", "{}", "blur-dissolve"},
      {"apply_swoosh_left_transition", "{}", "swoosh-left"},
      {"apply_Swoosh_transition", "{}", "Swoosh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(resolve_transition_type(c.name, testing::params_of(c.params)), c.want);
  }
  // apply_cross_fade is refused although apply_crossfade is accepted: without the _transition
  // ending, the exact spelling counts.
  for (std::string_view name : {"apply_transitions", "apply_", "transition", "apply_cross_fade", "x_transition"}) {
    EXPECT_FALSE(is_transition_action(name)) << name;
  }
  EXPECT_TRUE(is_transition_action("apply_x_transition"));
}

}  // namespace
}  // namespace zelvane::agent_dispatch
