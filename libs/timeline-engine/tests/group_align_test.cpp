/*
 * Exercises aligning, grouping and lane lookup on one small scene built by scene(). The align and
 * group calls return new tracks or an error message and leave their input alone, so tests compare
 * the result with the original scene. Values are read back through param(), which finds the
 * element by track and element id.
 */
#include "zelvane/timeline_engine/group_align.h"

#include <gtest/gtest.h>

#include "zelvane/project_model/json_value.h"

namespace zelvane::timeline_engine {
namespace {

using project_model::ElementRef;
using project_model::JsonValue;
using project_model::Ticks;
using project_model::TrackType;
using project_model::VisualElement;

// Gives predictable ids, group-1 then group-2, so tests can name the group they expect.
class SequenceIds : public IdSource {
 public:
  std::string new_id() override { return "group-" + std::to_string(++n_); }

 private:
  int n_ = 0;
};

// Without x the position key stays absent from params, which is how tests reach the missing-value
// cases. Each element lasts 1'000'000 ticks.
TimelineElement video(const char* id, Ticks start, std::optional<JsonValue> x = {}) {
  VisualElement v;
  v.id = id;
  v.name = id;
  v.start_time = start;
  v.duration = 1'000'000;
  if (x) v.params["transform.positionX"] = *x;
  return TimelineElement{project_model::ElementType::Video, v};
}

Track make_track(const char* id, TrackType type, std::vector<TimelineElement> elements) {
  Track t;
  t.id = id;
  t.type = type;
  t.elements = std::move(elements);
  return t;
}

// main: m1 (x 0, start 5 s); overlay o1: v1 (x 100, start 2 s), v2 (x 500);
// audio a1: s1.
SceneTracks scene() {
  SceneTracks s;
  s.main = make_track("main", TrackType::Video, {video("m1", 5'000'000, JsonValue(0))});
  s.overlay.push_back(make_track("o1", TrackType::Video,
                                 {video("v1", 2'000'000, JsonValue(100)), video("v2", 9'000'000, JsonValue(500))}));
  // s1 is a video element although its track is audio; the tests use it only for grouping and
  // ungrouping.
  s.audio.push_back(make_track("a1", TrackType::Audio, {video("s1", 0)}));
  return s;
}

// Returns a reference into s, so s must outlive it. A missing element or key gives a shared null
// value, which is static so that the reference stays valid.
const JsonValue& param(const SceneTracks& s, const char* track, const char* el, std::string_view key) {
  static const JsonValue missing;
  const auto* e = find_element_by_ref(s, track, el);
  if (e == nullptr) return missing;
  const auto it = e->params().find(std::string(key));
  return it == e->params().end() ? missing : it->second.get();
}

TEST(Align, CenterUsesTheMeanAndWritesFloats) {
  const auto s = scene();
  const std::vector<ElementRef> refs{{"main", "m1"}, {"o1", "v1"}, {"o1", "v2"}};
  // The word is trimmed and matched without regard to case.
  const auto out = align_elements(s, refs, "  HCENTER ");
  ASSERT_TRUE(out) << out.error();
  for (const auto& r : refs) {
    const auto& v = param(*out, r.track_id.c_str(), r.element_id.c_str(), kPositionXKey);
    EXPECT_TRUE(v.is_number_float());
    // The mean of 0, 100 and 500 is 200. The inputs were integers, yet the result is stored as a
    // float.
    EXPECT_EQ(v.get<double>(), 200.0);
  }
  EXPECT_TRUE(param(s, "main", "m1", kPositionXKey).is_number_integer());  // input untouched
}

// Left takes the smallest x, right the largest, and the centre of 100 and 500 is 300. Neither
// element has a Y key, so the vertical words all give 0.
TEST(Align, VocabularyAndMessages) {
  const auto s = scene();
  const std::vector<ElementRef> refs{{"o1", "v1"}, {"o1", "v2"}};
  const struct {
    const char* word;
    std::string_view key;
    double value;
  } rows[] = {
      {"left", kPositionXKey, 100}, {"Right", kPositionXKey, 500},         {"horizontal_center", kPositionXKey, 300},
      {"top", kPositionYKey, 0},    {"Vertical-Center", kPositionYKey, 0}, {"bottom", kPositionYKey, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    const auto out = align_elements(s, refs, row.word);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(param(*out, "o1", "v1", row.key), JsonValue(row.value));
  }
  for (const char* bad : {"centre", "h-center", "", "  Left-ish "}) {
    // The message repeats the word as it was given, surrounding spaces included.
    EXPECT_EQ(align_elements(s, refs, bad).error(), std::string("unsupported alignment: ") + bad);
  }
  // These two lines fix the order of the checks: an empty list is reported first, then a missing
  // element, and only then the unknown word.
  EXPECT_EQ(align_elements(s, {}, "nonsense").error(), "no elements to align");
  // v1 exists on o1, but a reference counts only on the track it names.
  EXPECT_EQ(align_elements(s, {{"main", "v1"}}, "nonsense").error(), "element not found: v1");
}

TEST(Align, NonNumbersCountAsZeroAndListedTwiceCountsTwice) {
  auto s = scene();
  s.overlay[0].elements[0].params()["transform.positionX"] = JsonValue("100");
  const auto out = align_elements(s, {{"o1", "v1"}, {"o1", "v2"}, {"o1", "v2"}}, "center");
  ASSERT_TRUE(out);
  // The text "100" counts as 0 and v2 is listed twice, so the mean is (0 + 500 + 500) / 3.
  EXPECT_EQ(param(*out, "o1", "v1", kPositionXKey), JsonValue(1000.0 / 3));
  // The Y key is added where it was missing, only on the listed elements.
  const auto y = align_elements(s, {{"o1", "v1"}}, "top");
  EXPECT_EQ(param(*y, "o1", "v1", kPositionYKey), JsonValue(0.0));
  EXPECT_TRUE(param(*y, "o1", "v2", kPositionYKey).is_null());
}

// The earliest start among the listed elements is v1's 2 s, so m1 moves there from 5 s. The
// unlisted v2 keeps its 9 s.
TEST(Align, StartMovesToTheEarliestWithoutPlacement) {
  const auto s = scene();
  const auto out = align_elements(s, {{"main", "m1"}, {"o1", "v1"}}, "Timeline_Start");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->main.elements[0].start_time(), 2'000'000);
  EXPECT_EQ(out->overlay[0].elements[0].start_time(), 2'000'000);
  EXPECT_EQ(out->overlay[0].elements[1].start_time(), 9'000'000);
  // A single element is already at its own earliest start, so the scene comes back equal.
  EXPECT_EQ(*align_elements(s, {{"main", "m1"}}, "start"), s);
}

TEST(Group, GroupAndUngroupOrder) {
  SequenceIds ids;
  auto s = scene();
  auto g1 = group_elements(s, {{"o1", "v1"}, {"main", "m1"}}, ids);
  ASSERT_TRUE(g1);
  EXPECT_EQ(g1->group_id, "group-1");
  // m1 already belongs to group-1. Grouping it again replaces that id and leaves v1 as the only
  // member of group-1.
  auto g2 = group_elements(g1->tracks, {{"main", "m1"}, {"a1", "s1"}}, ids);
  ASSERT_TRUE(g2);
  const auto& t = g2->tracks;
  EXPECT_EQ(read_group_id(*find_element_by_ref(t, "o1", "v1")), "group-1");
  EXPECT_EQ(read_group_id(*find_element_by_ref(t, "main", "m1")), "group-2");
  EXPECT_EQ(read_group_id(*find_element_by_ref(t, "a1", "s1")), "group-2");

  // Ungrouping finds the element's track when none is given; members come
  // main first, then overlay, then audio.
  auto u = ungroup_elements(t, "s1", std::nullopt);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->members, (std::vector<ElementRef>{{"main", "m1"}, {"a1", "s1"}}));
  EXPECT_FALSE(read_group_id(*find_element_by_ref(u->tracks, "main", "m1")));
  // Ungrouping removes the key altogether instead of storing null.
  EXPECT_FALSE(find_element_by_ref(u->tracks, "main", "m1")->params().contains("editor.groupId"));
  EXPECT_EQ(read_group_id(*find_element_by_ref(u->tracks, "o1", "v1")), "group-1");

  // No group: unchanged, the element alone.
  auto lone = ungroup_elements(u->tracks, "v2", std::string("o1"));
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->members, (std::vector<ElementRef>{{"o1", "v2"}}));
  EXPECT_EQ(lone->tracks, u->tracks);
}

TEST(Group, MessagesAndOddIds) {
  SequenceIds ids;
  auto s = scene();
  EXPECT_EQ(group_elements(s, {}, ids).error(), "no elements to group");
  // The group message names the track as well as the element; the ungroup messages below name only
  // the element.
  EXPECT_EQ(group_elements(s, {{"o1", "v1"}, {"a1", "v2"}}, ids).error(), "element not found: v2 on a1");
  // When a track is given the search stays on it, although v1 exists on o1.
  EXPECT_EQ(ungroup_elements(s, "v1", std::string("main")).error(), "element not found: v1");
  EXPECT_EQ(ungroup_elements(s, "zz", std::nullopt).error(), "element not found: zz");
  // A number is no group id; the empty text is one.
  s.overlay[0].elements[0].params()["editor.groupId"] = JsonValue(7);
  // With a numeric id the element counts as ungrouped, so nothing is removed, not even the number.
  EXPECT_EQ(ungroup_elements(s, "v1", std::nullopt)->tracks, s);
  s.overlay[0].elements[0].params()["editor.groupId"] = JsonValue("");
  s.main.elements[0].params()["editor.groupId"] = JsonValue("");
  const auto u = ungroup_elements(s, "v1", std::nullopt);
  // v1 and m1 share the empty id, so both are members.
  EXPECT_EQ(u->members.size(), 2u);
}

TEST(Lanes, LookupPrefersTheMainTrack) {
  auto s = scene();
  // Two tracks now share the id main, which is what separates the two element lookups below.
  s.overlay[0].id = "main";
  EXPECT_EQ(find_scene_track(s, "main"), &s.main);
  // find_element_by_ref goes on to the next track with that id.
  EXPECT_NE(find_element_by_ref(s, "main", "v1"), nullptr);
  // This lookup stops at the real main track, which has no v1.
  EXPECT_EQ(find_target_element(s, "main", "v1"), nullptr);
}

}  // namespace
}  // namespace zelvane::timeline_engine
