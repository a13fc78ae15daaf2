/*
 * Compares an ElementEvaluator, built once from an element's parameters, animation channels and
 * effects, with the free functions that take the same inputs on each call. elements() supplies the
 * fixtures, and the first test walks them through a list of instants and demands exact equality of
 * transform, opacity, effect passes and blend mode. Equality alone would also hold if both sides
 * did nothing, so the second test states by hand which passes one fixture must yield and what
 * their uniforms hold. That test picks its fixture by position, so the order of the pushes in
 * elements() matters.
 */
#include "zelvane/render_resolve/element_evaluator.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_util.h"
#include "zelvane/render_resolve/blend_mode.h"
#include "zelvane/render_resolve/effect_timing.h"

namespace zelvane::render_resolve {
namespace {

using project_model::EffectPlacement;
using testing::key;
using testing::params_of;

// Goes from one value to the other at 2 000 000 ticks and back again at 4 000 000. The segment
// name applies to the first half; the second half takes the default of key(). For example ramp(4,
// 40) at 250 000 is an eighth of the way up: 4 + 36 * 0.125 = 8.5.
ScalarChannel ramp(double from, double to, const char* segment = "linear") {
  return ScalarChannel{{key(0, from, segment), key(2'000'000, to), key(4'000'000, from)}};
}

EffectInstance fx(std::string id, std::string type, const char* params,
                  std::optional<EffectTiming> timing = std::nullopt, bool enabled = true) {
  EffectInstance e;
  e.id = std::move(id);
  e.type = std::move(type);
  e.params = params_of(params);
  e.timing = timing;
  e.enabled = enabled;
  return e;
}

// The two optionals keep "absent" apart from "present but empty": the test passes the first as a
// null pointer and the second as a pointer to an empty container.
struct Element {
  const char* what;
  ParamMap params;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<EffectInstance>> effects;
};

std::vector<Element> elements() {
  std::vector<Element> out;
  out.push_back({"nothing set", {}, std::nullopt, std::nullopt});
  // The string anchor and the null corner are deliberate: values that are not numbers must fall
  // back to the same defaults on both sides.
  out.push_back({"static values, corner pin on, a blend mode",
                 params_of(R"({"transform.scaleX":2,"transform.positionY":-40,"transform.anchorX":"0.2",
                              "opacity":0.5,"blendMode":"multiply","transform.cornerPin.enabled":true,
                              "transform.cornerPin.trX":0.9,"transform.cornerPin.blY":null})"),
                 std::nullopt, std::nullopt});
  {
    ElementAnimations a;
    a["opacity"] = ramp(0, 1);
    a["transform.rotate"] = ramp(-30, 30, "bezier");
    a["transform.scaleY"] = ScalarChannel{};  // no keys: the static value holds
    a["transform.cornerPin.brY"] = ramp(1, 0.5, "step");
    a["transform.positionX"] = ScalarChannel{{key(3'000'000, 9), key(1'000'000, -9, "bezier")}};  // unsorted
    // The same channels are used twice. Here nothing enables the corner pin, so the brY channel
    // must not matter; in the next fixture the flag is on and it does.
    out.push_back({"keyframed, corner pin keyframed but off",
                   params_of(R"({"transform.scaleY":3,"opacity":0.9,"blendMode":"Screen"})"), a, std::nullopt});
    out.push_back({"keyframed corner pin on",
                   params_of(R"({"transform.cornerPin.enabled":true,"blendMode":"luminosity"})"), a, std::nullopt});
  }
  {
    ElementAnimations a;
    // The channels for p, q and r drive pixelate through its two spellings of one parameter, and
    // they pair with effects that hold both keys, the second alone, and a first key that is a
    // string.
    a["effects.b.params.brightness"] = ramp(0.5, 1.5, "bezier");
    a["effects.p.params.pixelSize"] = ramp(4, 40);
    a["effects.q.params.pixel_size"] = ramp(4, 40);
    a["effects.r.params.pixelSize"] = ramp(4, 40);
    a["effects.blur.params.intensity"] = ramp(0, 30);
    a["effects.x.params.intensity"] =
        ScalarChannel{{key(0, 0), key(1'000'000, std::numeric_limits<double>::infinity())}};
    a["effects.s.params.amount"] = ramp(1, 2);  // a parameter the effect does not hold
    // This channel targets the effect that is disabled below, so it must not bring it back.
    a["effects.gone.params.brightness"] = ramp(1, 2);
    std::vector<EffectInstance> effects = {
        fx("b", "brightness", R"({"brightness":1.2})"),
        fx("p", "pixelate", R"({"pixelSize":20,"pixel_size":12})"),
        fx("q", "pixelate", R"({"pixel_size":7})"),
        fx("r", "pixelate", R"({"pixelSize":"big","pixel_size":12})"),
        fx("blur", "blur", R"({"intensity":10})"),
        fx("x", "vantor-flash", R"({"intensity":0.4,"amount":2})"),
        fx("s", "sepia", "{}", EffectTiming{EffectPlacement::Intro, 0.5}),
        fx("o", "invert", "{}", EffectTiming{EffectPlacement::Outro, 1}),
        fx("gone", "brightness", R"({"brightness":2})", std::nullopt, false),
        fx("u", "no-such-effect", R"({"intensity":1})"),
        fx("c", "curves-rgb", R"({"intensity":0.7,"master":[[0,0.1],[1,0.9]]})"),
        fx("w", "color-wheels", R"({"intensity":1,"lift":{"r":0.1}})"),
    };
    // This is the fifth entry, index 4, which FixtureReachesEveryRoad relies on. A new fixture
    // belongs after it, or that index has to change too.
    out.push_back({"effects of every kind, keyframed", {}, a, effects});
    out.push_back({"the same effects, no channels", {}, std::nullopt, effects});
    out.push_back({"the same effects, an empty channel map", {}, ElementAnimations{}, effects});
  }
  return out;
}

// Built once, an evaluator answers at every instant what the functions that look
// each name up answer.
TEST(ElementEvaluator, AnswersAsTheLookupsByName) {
  constexpr Ticks kDuration = 4'000'000;
  // The instants cover the far negative end, both sides of the keys at 0, 2 000 000 and 4 000 000,
  // and a time well past the duration, where the last values hold.
  const Ticks instants[] = {std::numeric_limits<Ticks>::min(),
                            -1,
                            0,
                            1,
                            250'000,
                            499'999,
                            500'000,
                            1'000'000,
                            1'999'999,
                            2'000'000,
                            3'100'000,
                            3'999'999,
                            4'000'000,
                            9'000'000};
  for (const Element& e : elements()) {
    SCOPED_TRACE(e.what);
    const ElementAnimations* anims = e.animations ? &*e.animations : nullptr;
    const std::vector<EffectInstance>* effects = e.effects ? &*e.effects : nullptr;
    // Constructed outside the loop over the instants, so a result that depended on an earlier
    // query would show up as a mismatch.
    const ElementEvaluator evaluator(e.params, anims, effects);
    EXPECT_EQ(evaluator.blend_mode(), blend_mode_index(e.params));
    for (const Ticks t : instants) {
      SCOPED_TRACE(t);
      EXPECT_EQ(evaluator.transform(t), resolve_transform(e.params, anims, t));
      EXPECT_EQ(evaluator.opacity(t), element_opacity(e.params, anims, t));
      EXPECT_EQ(evaluator.effect_passes(t, kDuration, 1280, 720),
                element_effect_passes(effects, anims, t, kDuration, 1280, 720));
    }
  }
}

// What the fixture above must exercise for that comparison to mean anything.
TEST(ElementEvaluator, FixtureReachesEveryRoad) {
  const auto all = elements();
  const Element& keyed = all[4];
  const ElementEvaluator evaluator(keyed.params, &*keyed.animations, &*keyed.effects);
  // 250 000 lies an eighth of the way into the first ramps, early enough that the outro effect is
  // not yet active.
  const auto chains = evaluator.effect_passes(250'000, 4'000'000, 1280, 720);
  std::vector<std::string> shaders;
  for (const auto& chain : chains) shaders.push_back(chain.front().shader);
  // Unknown and disabled effects leave no chain; the intro effect acts, the outro one not yet.
  EXPECT_EQ(shaders, (std::vector<std::string>{"brightness", "pixelate", "pixelate", "pixelate", "gaussian-blur",
                                               "vantor-flash", "sepia", "curves-rgb", "lift-gamma-gain"}));
  // A slot reads its key, keyframed, before the other key; without the first
  // it reads the other, keyframed; a first key that holds no number is not
  // keyframed, and the other key's number holds.
  const auto pixel_size = [&](std::size_t i) { return std::get<float>(chains[i][0].uniforms.at("u_pixel_size")); };
  // Chain 1 is effect p and chain 2 is effect q. Both must show the ramp's 8.5 and not their
  // static 20 or 7, while r keeps its static 12.
  EXPECT_FLOAT_EQ(pixel_size(1), 4 + 36 * 0.125f);
  EXPECT_FLOAT_EQ(pixel_size(2), 4 + 36 * 0.125f);
  EXPECT_FLOAT_EQ(pixel_size(3), 12);
  // A keyframe that reaches infinity leaves the slot's default.
  EXPECT_EQ(std::get<float>(chains[5][0].uniforms.at("u_intensity")), 1.0f);
}

}  // namespace
}  // namespace zelvane::render_resolve
