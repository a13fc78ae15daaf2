/*
 * Tests which transition shaders act on an element at an instant, and how far each has run. An
 * element's own transitions are read leniently from the JSON document, and a chain is built for
 * those whose window holds the element's local time. When none of them acts, overlapping visual
 * clips on one track get an automatic cross dissolve, computed from timeline time.
 * SceneTransitions must give the same answers from an index built beforehand, which the last test
 * checks by comparing the two over a grid of ids and instants.
 */
#include "zelvane/render_resolve/transitions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model_builders.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::TransitionChain;

using namespace testing;

constexpr Ticks kSec = 1'000'000;

// Reduces a chain to its progress so that cases compare as plain optionals: an empty optional
// means that no transition acts, which differs from progress 0. It also checks that the chain is a
// single pass whose only uniform is the progress.
std::optional<float> progress_of(const std::optional<TransitionChain>& chain) {
  if (!chain) return std::nullopt;
  EXPECT_EQ(chain->size(), 1u);
  EXPECT_EQ((*chain)[0].uniforms.size(), 1u);
  return std::get<float>((*chain)[0].uniforms.at("u_progress"));
}

// The duration is in seconds, while the element lengths and instants in these tests are in ticks,
// kSec to the second.
JsonTransition tr(const char* type, double duration, JsonTransitionDirection dir = JsonTransitionDirection::In) {
  JsonTransition t;
  t.type = type;
  t.duration = duration;
  t.direction = dir;
  return t;
}

// An in window covers local times from 0 up to but not including its duration; an out window
// excludes both its first instant and the element's end. Combo has both windows: with 0.5 s on a 2
// s element they lie at 0..0.5 s and 1.5..2 s, and nothing acts between them. A window takes at
// most half the element, so 2 s on a 0.6 s element becomes 0.3 s, and 150 000 / 300 000 gives 0.5.
TEST(TransitionChainAt, InOutCombo) {
  using D = JsonTransitionDirection;
  struct Case {
    JsonTransition t;
    // The element's length comes first here, but transition_chain_at takes the local time before
    // it.
    Ticks element, local;
    std::optional<float> p;
  };
  const std::optional<float> none;
  const Case cases[] = {
      // The first instant of an in window answers 0: the element starts absent.
      {tr("fade", 1), 4 * kSec, 0, 0.0f},
      {tr("fade", 1), 4 * kSec, kSec / 4, 0.25f},
      {tr("fade", 1), 4 * kSec, kSec - 1, 0.999999f},
      {tr("fade", 1), 4 * kSec, kSec, none},
      {tr("fade", 1), 4 * kSec, 3 * kSec, none},
      {tr("fade", 1), 4 * kSec, -1, none},
      {tr("fade", 1, D::Out), 4 * kSec, 3 * kSec + kSec / 2, 0.5f},
      {tr("fade", 1, D::Out), 4 * kSec, 4 * kSec, none},
      {tr("fade", 1, D::Out), 4 * kSec, 3 * kSec, none},
      {tr("fade", 1, D::Out), 4 * kSec, 0, none},
      {tr("fade", 0.5, D::Combo), 2 * kSec, 0, 0.0f},
      {tr("fade", 0.5, D::Combo), 2 * kSec, kSec / 4, 0.5f},
      {tr("fade", 0.5, D::Combo), 2 * kSec, kSec / 2, none},
      {tr("fade", 0.5, D::Combo), 2 * kSec, kSec, none},
      {tr("fade", 0.5, D::Combo), 2 * kSec, 3 * kSec / 2, none},
      {tr("fade", 0.5, D::Combo), 2 * kSec, 7 * kSec / 4, 0.5f},
      {tr("fade", 0.5, D::Combo), 2 * kSec, 2 * kSec, none},
      {tr("fade", 2), 600'000, 150'000, 0.5f},  // capped at half of 0.6 s
      {tr("fade", 0), 4 * kSec, 0, none},
      {tr("fade", -1), 4 * kSec, 100, none},
      {tr("fade", NAN), 4 * kSec, kSec, 0.5f},  // not a number: half the element
      {tr("fade", 1), 0, 0, none},
      {tr("nope", 1), 4 * kSec, kSec / 2, none},
      {tr("", 1), 4 * kSec, kSec / 2, none},
      {tr("crossfade", 1), 4 * kSec, kSec / 2, 0.5f},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    EXPECT_EQ(progress_of(transition_chain_at(c.t, c.local, c.element)), c.p);
  }
  // The shader carries the canonical id, not the alias written in the transition.
  auto chain = transition_chain_at(tr("crossfade", 1), kSec / 2, 4 * kSec);
  EXPECT_EQ((*chain)[0].shader, "cross-dissolve");
  JsonTransition off = tr("fade", 1);
  off.enabled = false;
  EXPECT_FALSE(transition_chain_at(off, kSec / 2, 4 * kSec));
}

// A bad entry is dropped without losing its neighbours, so the indices below count kept entries,
// not written ones. Missing fields take the defaults enabled, 0.5 s and In, in the object form as
// in the array form. An array entry lists type, enabled, duration and direction in that order; it
// may stop early, but it may be neither empty nor longer than four.
TEST(ReadJsonTransitions, LenientEntries) {
  const JsonValue arr = JsonValue::parse(R"([
      {"type":"fade"},
      {"type":"fade","enabled":false,"duration":2,"direction":"out","extra":1},
      {"type":"fade","enabled":null},
      {"type":"fade","duration":null,"direction":null},
      {"type":"fade","direction":"OUT"},
      {"type":"fade","direction":"combo"},
      {"type":"fade","duration":"1"},
      {"type":5},
      {"enabled":true},
      ["wipe_left", true, 1, "out"],
      ["wipe_left"],
      [],
      ["a", true, 1, "out", 5],
      7
  ])");
  const auto list = read_json_transitions(arr);
  // Seven of the fourteen entries survive.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_TRUE(list[0].enabled);
  EXPECT_EQ(list[0].duration, 0.5);
  EXPECT_EQ(list[0].direction, JsonTransitionDirection::In);
  EXPECT_FALSE(list[1].enabled);
  EXPECT_EQ(list[1].duration, 2);
  EXPECT_EQ(list[1].direction, JsonTransitionDirection::Out);
  EXPECT_EQ(list[2].duration, 0.5);
  EXPECT_EQ(list[3].direction, JsonTransitionDirection::In);
  EXPECT_EQ(list[4].direction, JsonTransitionDirection::Combo);
  // This follows the combo entry directly, so the quoted duration, the numeric type and the entry
  // without a type were all dropped in between.
  EXPECT_EQ(list[5].type, "wipe_left");
  EXPECT_EQ(list[5].direction, JsonTransitionDirection::Out);
  EXPECT_EQ(list[6].duration, 0.5);
  // Input that is not an array gives an empty list instead of an error.
  EXPECT_TRUE(read_json_transitions(JsonValue::object()).empty());
}

// The overlay entry is written first and lasts 9 s, so a duration of 1 proves that the main track
// is searched before it. Malformed parts, such as a scene that is a string or transitions given as
// an object, count as having none.
TEST(FindElementTransitions, SearchOrder) {
  const JsonValue doc = JsonValue::parse(R"({"scenes":[
      "junk",
      {"tracks":{"overlay":[{"elements":[{"id":"e","transitions":[{"type":"fade","duration":9}]}]}],
                 "main":{"elements":[{"id":"e","transitions":[{"type":"fade","duration":1}]},
                                     {"id":"x","transitions":{"type":"fade"}}]}}},
      {"tracks":{"main":{"elements":[{"id":"y","transitions":[{"type":"fade"}]}]}}}
  ]})");
  auto e = find_element_transitions(doc, "e");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].duration, 1);  // main before overlay
  EXPECT_TRUE(find_element_transitions(doc, "x").empty());
  EXPECT_EQ(find_element_transitions(doc, "y").size(), 1u);  // other scenes are searched too
  EXPECT_TRUE(find_element_transitions(doc, "z").empty());
  EXPECT_TRUE(find_element_transitions(JsonValue::array(), "e").empty());
}

pm::Project main_track(std::vector<pm::TimelineElement> elements) {
  pm::SceneTracks t;
  t.main = track("M", std::move(elements));
  return project_with(std::move(t));
}

// Progress of the automatic dissolve on one element of scene "s1", or none. At most one dissolve
// may act at a time, and it must use the cross-dissolve shader.
std::optional<float> dissolve(const pm::Project& p, const char* id, Ticks time) {
  auto chains = auto_cross_dissolve(p, "s1", id, time);
  if (chains.empty()) return std::nullopt;
  EXPECT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0][0].shader, "cross-dissolve");
  return progress_of(chains[0]);
}

// The dissolve belongs to the later of two overlapping clips and starts with it. Its window is the
// smaller of the overlap and half the later clip's length. A ends at 3 s and B starts at 2 s and
// lasts 4 s, so the window is min(1 s, 2 s) = 1 s, and at 2.5 s progress is 0.5. The earlier clip
// gets nothing.
TEST(AutoCrossDissolve, Overlaps) {
  const std::optional<float> none;
  auto p = main_track({visual("A", 0, 3 * kSec), visual("B", 2 * kSec, 4 * kSec)});
  EXPECT_EQ(dissolve(p, "B", 2 * kSec), 0.0f);  // the later clip starts absent
  EXPECT_EQ(dissolve(p, "B", 2 * kSec + kSec / 2), 0.5f);
  EXPECT_EQ(dissolve(p, "B", 3 * kSec), none);
  EXPECT_EQ(dissolve(p, "B", 2 * kSec - 1), none);
  EXPECT_EQ(dissolve(p, "A", kSec / 2), none);
  EXPECT_EQ(dissolve(p, "B", 2 * kSec + kSec / 2).has_value(), true);
  EXPECT_EQ(auto_cross_dissolve(p, "other", "B", 2 * kSec + kSec / 2).size(), 0u);

  // A short later clip: window is half its length.
  p = main_track({visual("A", 0, 3 * kSec), visual("B", kSec, kSec)});
  // The overlap is 2 s but half of B is 0.5 s, so 0.25 s into B the progress is 0.25 / 0.5.
  EXPECT_EQ(dissolve(p, "B", kSec + kSec / 4), 0.5f);
  EXPECT_EQ(dissolve(p, "B", kSec + kSec / 2), none);

  // Touching or out of order: nothing.
  p = main_track({visual("A", 0, 3 * kSec), visual("B", 3 * kSec, kSec)});
  // A ends on the tick where B starts, which leaves an overlap of 0.
  EXPECT_EQ(dissolve(p, "B", 3 * kSec), none);

  // A hidden clip is no predecessor; other kinds neither give nor get it.
  p = main_track({visual("A", 0, 3 * kSec), hidden(visual("H", kSec, 3 * kSec)), visual("B", 2 * kSec, 4 * kSec),
                  text("T", 2 * kSec, kSec)});
  // The value shows which clip was used: with A the window is 1 s and progress 0.5, whereas H
  // would have given 2 s and 0.25.
  EXPECT_EQ(dissolve(p, "B", 2 * kSec + kSec / 2), 0.5f);
  EXPECT_EQ(dissolve(p, "H", 2 * kSec), none);
  EXPECT_EQ(dissolve(p, "T", 2 * kSec + kSec / 2), none);
  p = main_track({text("T", 0, 3 * kSec), visual("B", 2 * kSec, 4 * kSec)});
  EXPECT_EQ(dissolve(p, "B", 2 * kSec + kSec / 2), none);

  // Equal starts: the greater id is the later clip; window min(other's length, half its own).
  p = main_track({visual("b", 0, 2 * kSec), visual("a", 0, 4 * kSec, true)});
  EXPECT_EQ(dissolve(p, "a", kSec / 2), none);
  EXPECT_EQ(dissolve(p, "b", kSec / 2), 0.5f);  // window min(4 s, 1 s)
  EXPECT_EQ(dissolve(p, "b", kSec), none);

  // Overlay tracks are searched when the main track lacks the element.
  pm::SceneTracks t;
  t.main = track("M", {visual("m", 0, kSec)});
  t.overlay.push_back(track("O1", {text("x", 0, 1)}));
  t.overlay.push_back(track("O2", {visual("A", 0, 3 * kSec), visual("B", 2 * kSec, 4 * kSec)}));
  // The first overlay track does not hold B, so the search has to go on to the second.
  EXPECT_EQ(dissolve(project_with(t), "B", 2 * kSec + kSec / 2), 0.5f);
}

TEST(ActiveElementTransitions, OwnTransitionsWinOverTheDissolve) {
  auto p = main_track({visual("A", 0, 3 * kSec), visual("B", 2 * kSec, 4 * kSec)});
  const JsonValue with_own = JsonValue::parse(R"({"scenes":[{"tracks":{"main":{"elements":[
      {"id":"B","transitions":[{"type":"wipe_left","duration":1},{"type":"zoom-in","duration":1},{"type":"unknown"}]}]}}}]})");
  // The call takes two clocks: the local time and length of the element for its own transitions,
  // then the timeline time for the dissolve. B starts at 2 s, so local 0.5 s is timeline 2.5 s.
  // Its acting transitions yield one chain each in document order, and the unknown type yields
  // none.
  auto chains = active_element_transitions(p, with_own, "s1", "B", kSec / 2, 4 * kSec, 2 * kSec + kSec / 2);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0][0].shader, "wipe-left");
  EXPECT_EQ(chains[1][0].shader, "zoom-in");
  // At the element's first instant its own in-transition acts (progress 0), so no dissolve.
  chains = active_element_transitions(p, with_own, "s1", "B", 0, 4 * kSec, 2 * kSec);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(progress_of(chains[0]), 0.0f);

  const JsonValue inert = JsonValue::parse(R"({"scenes":[{"tracks":{"main":{"elements":[
      {"id":"B","transitions":[{"type":"unknown"},{"type":"fade","enabled":false}]}]}}}]})");
  // Having transitions listed is not enough to hold back the dissolve; one of them must act at
  // this instant.
  chains = active_element_transitions(p, inert, "s1", "B", kSec / 2, 4 * kSec, 2 * kSec + kSec / 2);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0][0].shader, "cross-dissolve");
  // Outside its own window the own transition is silent and the dissolve applies.
  chains = active_element_transitions(p, with_own, "s1", "B", kSec / 2 + kSec, 4 * kSec, 2 * kSec + kSec / 2);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0][0].shader, "cross-dissolve");
}


// The index built once per revision answers as the search of the document and
// project does, for every element and instant, duplicate ids and all.
TEST(SceneTransitions, AnswersAsTheDocumentSearch) {
  // Ids repeat on purpose: A twice on the main track, B on main and an overlay, C on both
  // overlays. The index must settle on the same element as the search does, and a hidden clip and
  // a text element are there to be passed over.
  pm::SceneTracks t;
  t.main = track("M", {visual("A", 0, 3 * kSec), visual("B", 2 * kSec, 4 * kSec), visual("A", 5 * kSec, kSec),
                       hidden(visual("H", kSec, 3 * kSec)), text("T", 2 * kSec, kSec)});
  t.overlay.push_back(track("O1", {visual("B", 0, 9 * kSec), visual("C", kSec, 2 * kSec)}));
  t.overlay.push_back(track("O2", {visual("D", 0, 3 * kSec), visual("E", 2 * kSec, 4 * kSec), visual("C", 0, kSec)}));
  const pm::Project p = project_with(std::move(t));
  // E appears in both main and overlay, with an unknown type in main and a usable one in the
  // overlay, so a different search order would show. C has no transitions field, and D is listed
  // only in the second scene.
  const JsonValue doc = JsonValue::parse(R"({"scenes":[
      {"tracks":{"overlay":[{"elements":[{"id":"E","transitions":[{"type":"wipe_left","duration":1}]}]}],
                 "main":{"elements":[{"id":"A","transitions":[["fade",true,1,"combo"]]},
                                     {"id":"C"},
                                     {"id":"E","transitions":[{"type":"unknown"}]}]}}},
      {"tracks":{"main":{"elements":[{"id":"D","transitions":[{"type":"zoom-in","duration":2,"direction":"out"}]}]}}}
  ]})");
  for (const char* scene : {"s1", "other"}) {
    const SceneTransitions index(p, doc, scene);
    // "Z" exists neither in the project nor in the document, which covers a failed lookup.
    for (const char* id : {"A", "B", "C", "D", "E", "H", "T", "Z"}) {
      for (Ticks time = 0; time <= 7 * kSec; time += kSec / 4) {
        // Local time varies independently of timeline time, so own windows and dissolve windows
        // meet in many combinations. The last value is the final tick of the 3 s element.
        for (Ticks local : {Ticks{0}, kSec / 2, 2 * kSec, 3 * kSec - 1}) {
          SCOPED_TRACE(std::string(scene) + " " + id + " " + std::to_string(time) + " " + std::to_string(local));
          EXPECT_EQ(index.active(id, local, 3 * kSec, time),
                    active_element_transitions(p, doc, scene, id, local, 3 * kSec, time));
        }
      }
    }
  }
  // An index made without a project or document answers with no transitions.
  EXPECT_TRUE(SceneTransitions().active("A", 0, kSec, 0).empty());
}

}  // namespace
}  // namespace zelvane::render_resolve
