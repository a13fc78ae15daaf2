/*
 * Checks which effects of an element act at a given moment, with which parameter values, and which
 * passes result. Moments are ticks from the element's start, a million to the second, whereas
 * effect timings are in seconds. element_effect_passes keeps the order of the list, puts keyframed
 * values over the stored ones and returns one chain for each effect that yields passes. The last
 * test compares it with effect_params_at and effect_uniforms called directly, so state carried
 * between elements would show as a mismatch.
 */
#include "zelvane/render_resolve/effect_timing.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include "zelvane/render_resolve/effect_uniforms.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::EffectChain;

using project_model::EffectPlacement;
using testing::params_of;

// params is JSON text. The enabled flag keeps its default, and the tests rely on that default
// being on.
EffectInstance fx(std::string id, std::string type, std::optional<EffectTiming> timing = std::nullopt,
                  const char* params = "{}") {
  EffectInstance e;
  e.id = std::move(id);
  e.type = std::move(type);
  e.params = params_of(params);
  e.timing = timing;
  return e;
}

// Four seconds, so an intro can last at most 2'000'000 ticks.
constexpr Ticks kClip = 4'000'000;

TEST(EffectTiming, Windows) {
  struct Case {
    std::optional<EffectTiming> timing;
    std::vector<std::pair<Ticks, bool>> at;
  };
  // An intro of 0.5 acts while t < 500'000, including before the start. An outro acts once t >
  // 4'000'000 - 500'000, so 3'500'000 itself is still outside. Combo joins both windows. A
  // duration of zero or less sets no window and the effect acts throughout, as Full does whatever
  // its duration.
  const Case cases[] = {
      {EffectTiming{EffectPlacement::Intro, 0.5},
       {{-1, true}, {0, true}, {499'999, true}, {500'000, false}, {3'900'000, false}}},
      {EffectTiming{EffectPlacement::Outro, 0.5},
       {{3'500'000, false}, {3'500'001, true}, {4'000'000, true}, {100, false}}},
      {EffectTiming{EffectPlacement::Combo, 0.5}, {{100, true}, {2'000'000, false}, {3'600'000, true}}},
      {EffectTiming{EffectPlacement::Intro, 3}, {{1'999'999, true}, {2'000'000, false}}},  // capped at half the clip
      {EffectTiming{EffectPlacement::Intro, 0}, {{3'000'000, true}}},
      {EffectTiming{EffectPlacement::Outro, -1}, {{0, true}}},
      {EffectTiming{EffectPlacement::Full, 0.5}, {{3'000'000, true}}},
      {std::nullopt, {{3'000'000, true}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto e = fx("a", "sepia", c.timing);
    for (const auto& [t, acts] : c.at) EXPECT_EQ(effect_active_at(e, t, kClip), acts) << "case " << n << " t " << t;
    ++n;
  }
  auto off = fx("a", "sepia");
  off.enabled = false;
  EXPECT_FALSE(effect_active_at(off, 0, kClip));
}

TEST(EffectTiming, ChainsInOrderWithoutGaps) {
  // The unknown type and the blur of intensity 0 yield no passes. They must leave no empty chain
  // behind, so "invert" moves up to index 1.
  std::vector<EffectInstance> list{fx("1", "sepia"), fx("2", "no-such-effect"),
                                   fx("3", "blur", std::nullopt, R"({"intensity":0})"), fx("4", "invert")};
  auto chains = element_effect_passes(&list, nullptr, 0, kClip, 1920, 1080);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0][0].shader, "sepia");
  EXPECT_EQ(chains[1][0].shader, "invert");
  EXPECT_TRUE(element_effect_passes(nullptr, nullptr, 0, kClip, 1920, 1080).empty());
}

TEST(EffectTiming, KeyframedParameters) {
  ElementAnimations anims;
  // The key path names the effect's id and the parameter. At 500'000 the value is halfway, 0.2 +
  // 0.6 / 2 = 0.5, and replaces the stored 0.4. The second effect has the same type but another
  // id, so it keeps 0.4.
  anims["effects.fx1.params.intensity"].keys = {ScalarAnimationKey{"", 0, 0.2, "linear", "", {}, {}},
                                                ScalarAnimationKey{"", 1'000'000, 0.8, "linear", "", {}, {}}};
  std::vector<EffectInstance> list{fx("fx1", "vantor-flash", std::nullopt, R"({"intensity":0.4,"amount":"x"})"),
                                   fx("fx2", "vantor-flash", std::nullopt, R"({"intensity":0.4})")};
  auto chains = element_effect_passes(&list, &anims, 500'000, kClip, 1920, 1080);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<float>(chains[0][0].uniforms.at("u_intensity")), 0.5f);
  EXPECT_FLOAT_EQ(std::get<float>(chains[1][0].uniforms.at("u_intensity")), 0.4f);
  // Before the element starts the keys are read at time 0.
  chains = element_effect_passes(&list, &anims, -500'000, kClip, 1920, 1080);
  EXPECT_FLOAT_EQ(std::get<float>(chains[0][0].uniforms.at("u_intensity")), 0.2f);

  // Only numbers are animated, and only names the params hold.
  ElementAnimations more = anims;
  // The stored "amount" is a string and "absent" is not stored at all, so neither channel may
  // change the result.
  more["effects.fx1.params.amount"].keys = {ScalarAnimationKey{"", 0, 9, "linear", "", {}, {}}};
  more["effects.fx1.params.absent"].keys = {ScalarAnimationKey{"", 0, 9, "linear", "", {}, {}}};
  const ParamMap at = effect_params_at("fx1", list[0].params, &more, 500'000);
  EXPECT_EQ(at.size(), 2u);
  EXPECT_EQ(at.at("amount").get(), JsonValue("x"));
  EXPECT_DOUBLE_EQ(at.at("intensity")->get<double>(), 0.5);
}


// The passes of one element must not carry over into the next: elements with
// the same effect keys but other values, other keys, and values that become
// non-finite, asked in turn, each answer as their params alone would.
TEST(EffectTiming, SuccessiveElementsShareNothing) {
  auto keys = [](double a, double b) {
    ScalarChannel c;
    c.keys = {ScalarAnimationKey{"", 0, a, "linear", "", {}, {}},
              ScalarAnimationKey{"", 1'000'000, b, "linear", "", {}, {}}};
    return c;
  };
  ElementAnimations first{{"effects.fx.params.intensity", keys(0.2, 0.8)}};
  ElementAnimations second{{"effects.fx.params.amount", keys(1, 3)}};
  // The span between these keys is 2e308, beyond the largest double of about 1.8e308, so taking
  // their difference overflows to infinity.
  ElementAnimations huge{{"effects.fx.params.intensity", keys(-1e308, 1e308)}};
  // Holds a bare pointer, so the animation maps above must outlive the array.
  struct Element {
    std::vector<EffectInstance> effects;
    const ElementAnimations* animations;
  };
  // All elements use the effect id "fx", so anything remembered under that id alone would leak
  // from one to the next. Neighbours differ in their stored values, parameter names, animations or
  // type.
  const Element elements[] = {
      {{fx("fx", "vantor-flash", std::nullopt, R"({"intensity":0.4,"amount":2})")}, &first},
      {{fx("fx", "vantor-flash", std::nullopt, R"({"intensity":0.9,"amount":2})")}, &second},
      {{fx("fx", "vantor-flash", std::nullopt, R"({"intensity":0.4,"other":2})")}, &first},
      {{fx("fx", "vantor-flash", std::nullopt, R"({"intensity":0.4,"other":2})")}, &huge},
      {{fx("fx", "vantor-flash", std::nullopt, R"({"intensity":0.4,"amount":2})")}, &first},
      {{fx("fx", "brightness", std::nullopt, R"({"brightness":"1.5"})")}, &second},
  };
  // The second round asks for the first element again right after the last, so leftovers from the
  // end of the list are caught too.
  for (int round = 0; round < 2; ++round) {
    for (const auto& e : elements) {
      const auto& effect = e.effects[0];
      const EffectChain want =
          effect_uniforms(effect.type, effect_params_at(effect.id, effect.params, e.animations, 500'000), 1920, 1080);
      const auto got = element_effect_passes(&e.effects, e.animations, 500'000, kClip, 1920, 1080);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], want) << effect.type << " " << round;
    }
  }
}

}  // namespace
}  // namespace zelvane::render_resolve
