/*
 * Checks how one scene of a project becomes a flat, ordered list of plan layers: which elements
 * get a layer, in what order, and how long the plan lasts. The tests build a small project,
 * resolve it and mostly compare the element ids in the plan with an expected list. The order they
 * pin down is background first, then the main track, then the overlay tracks from last to first,
 * with elements inside a track sorted by start time and then by id. The last test checks the time
 * window in which a single layer is active.
 */
#include "zelvane/render_resolve/render_plan.h"

#include <gtest/gtest.h>

#include <limits>

#include "model_builders.h"

namespace zelvane::render_resolve {
namespace {

using namespace testing;

// The element ids (or a marker for background layers) of the plan, in order.
std::vector<std::string> ids(const RenderPlan& plan) {
  // The branches are tried in order, so a layer type with both an element id and a media id is
  // listed by its element id. Blur fills have no element id and show up as "fill:" plus the media
  // id.
  std::vector<std::string> out;
  for (const auto& l : plan.layers) {
    std::visit(
        [&](const auto& v) {
          if constexpr (requires { v.element_id; }) {
            out.push_back(v.element_id);
          } else if constexpr (requires { v.media_id; }) {
            out.push_back("fill:" + v.media_id);
          } else {
            out.push_back("bg:" + v.color);
          }
        },
        l);
  }
  return out;
}

// The lookup is an exact match on the id: "S1" fails even though the scene is "s1".
TEST(RenderPlan, SceneNotFound) {
  auto p = project_with({});
  auto r = resolve_frame_layers(p, "nope");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "scene not found: nope");
  EXPECT_FALSE(resolve_frame_layers(p, "S1").has_value());
}

// The exact text "transparent" alone drops the background layer. Other case, a leading space or an
// empty string still gives one layer, which carries the colour text unchanged.
TEST(RenderPlan, ColourBackground) {
  for (const auto& [color, layer] : std::vector<std::pair<std::string, bool>>{
           {"transparent", false}, {"Transparent", true}, {" transparent", true}, {"", true}, {"#112233", true}}) {
    auto plan = resolve_frame_layers(project_with({}, color), "s1");
    ASSERT_TRUE(plan);
    if (layer) {
      ASSERT_EQ(plan->layers.size(), 1u) << color;
      EXPECT_EQ(std::get<plan_layer::ColorBackground>(plan->layers[0]).color, color);
    } else {
      EXPECT_TRUE(plan->layers.empty()) << color;
    }
  }
}

// Fills come from the visible main-track visuals that have a media id, sorted by start: "img" at
// 0, then "media" at 5,000,000. The element without media gets no fill but keeps its own layer,
// and the hidden one gets neither. Among the element layers "i" and "t" both start at 0, so the id
// decides.
TEST(RenderPlan, BlurFillsThenTrackLayers) {
  pm::SceneTracks t;
  t.main = track("main", {visual("v", 5'000'000, 1'000'000), visual("i", 0, 2'000'000, true, "img"),
                          visual("nomedia", 1, 1, false, std::nullopt), hidden(visual("h", 0, 1)), text("t", 0, 1)});
  auto p = project_with(std::move(t));
  p.settings.background.value = pm::Background::Blur{12};
  auto plan = resolve_frame_layers(p, "s1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"fill:img", "fill:media", "i", "t", "nomedia", "v"}));
  // The two fills take indexes 0 and 1, so the element layers start at 2: "i" is at 2 and "v" at
  // 5.
  const auto& fill = std::get<plan_layer::BlurFill>(plan->layers[0]);
  EXPECT_TRUE(fill.is_image);
  EXPECT_EQ(fill.duration, 2'000'000);
  EXPECT_TRUE(std::get<plan_layer::Media>(plan->layers[2]).is_image);
  EXPECT_FALSE(std::get<plan_layer::Media>(plan->layers[5]).is_image);
  EXPECT_EQ(std::get<pm::Background::Blur>(plan->background.value).blur_intensity, 12);

  // A hidden main track gives no fills and no layers.
  p.scenes[0].tracks.main.hidden = true;
  EXPECT_TRUE(resolve_frame_layers(p, "s1")->layers.empty());
}

TEST(RenderPlan, TrackOrderAndElementOrder) {
  pm::SceneTracks t;
  t.main = track("M", {visual("m1", 0, 10)});
  t.overlay.push_back(track("A", {text("a", 0, 10)}, pm::TrackType::Text));
  // "early" starts at 1 and comes first. The rest tie at 3 and fall back to plain string order:
  // "a2" before "ab" because a digit sorts before a letter, and "ab" before "abc" because a prefix
  // sorts first. They are listed out of order so that keeping the input order would fail.
  t.overlay.push_back(track("B", {visual("b2", 3, 1), visual("b1", 3, 1), visual("abc", 3, 1), visual("ab", 3, 1),
                                  visual("a2", 3, 1), visual("early", 1, 1)}));
  t.overlay.push_back(track("H", {visual("hidden-track", 0, 99'000'000)}, pm::TrackType::Video, true));
  auto p = project_with(std::move(t), "transparent");
  auto plan = resolve_frame_layers(p, "s1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"m1", "early", "a2", "ab", "abc", "b1", "b2", "a"}));
  EXPECT_EQ(plan->duration, 99'000'000);  // the hidden track still counts
}

// Gives each variant check the same plain function signature, so that the checks can sit in a
// table of function pointers.
template <typename T>
bool holds(const PlanLayer& layer) {
  return std::holds_alternative<T>(layer);
}

TEST(RenderPlan, EveryKindMakesItsVariant) {
  pm::SceneTracks t;
  // Eight elements give seven layers, because audio has no picture. The start times rise from 0 to
  // 6, so each layer's index equals its start time and the table below can be read by position.
  t.main =
      track("M", {audio("au", 0, 5), visual("v", 0, 1), visual("i", 1, 1, true), text("t", 2, 1),
                  sticker("s", 3, 1, "st"), graphic("g", 4, 1, "def"), effect("e", 5, 1, "blur"), htmlcss("h", 6, 1)});
  auto plan = resolve_frame_layers(project_with(std::move(t), "transparent"), "s1");
  ASSERT_TRUE(plan);
  // Has to be an ASSERT, since the lines below index up to layer 6.
  ASSERT_EQ(plan->layers.size(), 7u);
  struct Kind {
    bool (*holds)(const PlanLayer&);
    const char* name;
  };
  const Kind kinds[] = {{holds<plan_layer::Media>, "Media"},     {holds<plan_layer::Media>, "Media"},
                        {holds<plan_layer::Text>, "Text"},       {holds<plan_layer::Sticker>, "Sticker"},
                        {holds<plan_layer::Graphic>, "Graphic"}, {holds<plan_layer::Effect>, "Effect"},
                        {holds<plan_layer::HtmlCss>, "HtmlCss"}};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(kinds[i].holds(plan->layers[i])) << i << " is not " << kinds[i].name;
  const auto& s = std::get<plan_layer::Sticker>(plan->layers[3]);
  EXPECT_EQ(s.sticker_id, "st");
  EXPECT_EQ(s.intrinsic_width, 64);
  EXPECT_EQ(s.intrinsic_height, std::nullopt);
  EXPECT_EQ(std::get<plan_layer::Graphic>(plan->layers[4]).definition_id, "def");
  EXPECT_EQ(std::get<plan_layer::Effect>(plan->layers[5]).effect_type, "blur");
  EXPECT_EQ(plan->canvas.width, 1920u);
}

// std::get throws unless the body is a VisualElement, which visual() guarantees.
pm::TimelineElement matted(std::string id, pm::TrackMatteConfig m) {
  auto e = visual(std::move(id), 0, 10);
  std::get<pm::VisualElement>(e.body).matte = std::move(m);
  return e;
}

TEST(RenderPlan, TrackMattes) {
  pm::TrackMatteConfig by_element;
  by_element.source_element_id = "src";
  by_element.hide_source = true;
  pm::TrackMatteConfig keep = by_element;
  keep.hide_source = false;
  pm::TrackMatteConfig by_track;
  by_track.source_track_id = "T";
  by_track.hide_source = true;

  pm::SceneTracks t;
  t.main = track("M", {matted("user", by_element)});
  t.overlay.push_back(track("O", {visual("src", 0, 10), visual("other", 0, 10)}));
  // `t` is copied into the project here, not moved, because the later cases change it and resolve
  // it again.
  auto plan = resolve_frame_layers(project_with(t, "transparent"), "s1");
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"user", "other"}));

  t.main = track("M", {matted("user", keep)});
  plan = resolve_frame_layers(project_with(t, "transparent"), "s1");
  // With hide_source off the source keeps its layer, and "src" follows "other" because both start
  // at 0 and the id decides.
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"user", "other", "src"}));

  // By track: every non-effect element of it, hidden ones included.
  t.main = track("M", {matted("user", by_track)});
  t.overlay = {track("T", {visual("t1", 0, 1), effect("fx", 0, 1, "blur"), hidden(visual("t2", 0, 1))}),
               track("X", {visual("x", 0, 1)})};
  plan = resolve_frame_layers(project_with(t, "transparent"), "s1");
  // "t1" is gone as a matte source while the effect "fx" in the same track stays. "x" precedes it
  // because the last overlay track goes first.
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"user", "x", "fx"}));

  // An audio track or an audio element names no sources; a missing one hides nothing.
  const auto refs_src = scene_track_refs(project_with(t).scenes[0]);
  EXPECT_EQ(refs_src.size(), 3u);
  pm::Track audio_track = track("A", {audio("au", 0, 1)}, pm::TrackType::Audio);
  const pm::Track* only_audio[] = {&audio_track};
  pm::TrackMatteConfig by_audio_track;
  by_audio_track.source_track_id = "A";
  EXPECT_TRUE(track_elements(by_audio_track, only_audio).empty());
  pm::TrackMatteConfig by_audio_element;
  by_audio_element.source_element_id = "au";
  EXPECT_TRUE(track_elements(by_audio_element, only_audio).empty());
  pm::TrackMatteConfig missing;
  missing.source_element_id = "nothing";
  EXPECT_TRUE(track_elements(missing, only_audio).empty());
  EXPECT_TRUE(track_elements(pm::TrackMatteConfig{}, only_audio).empty());
  EXPECT_TRUE(visible_track_elements(audio_track).empty());
}

// The duration is the largest of the metadata value and every element's end, and each step adds a
// lane that ends later than the one before. Audio ends at 4,000,000 + 2,000,000 = 6,000,000 and
// beats the metadata's 5,000,000; the effect counts although it is hidden.
TEST(RenderPlan, DurationOverAllLanes) {
  pm::SceneTracks t;
  t.main = track("M", {visual("v", 0, 1'000'000)});
  auto p = project_with(t);
  p.metadata.duration = 5'000'000;
  EXPECT_EQ(resolve_frame_layers(p, "s1")->duration, 5'000'000);
  p.scenes[0].tracks.audio.push_back(track("A", {audio("a", 4'000'000, 2'000'000)}, pm::TrackType::Audio));
  EXPECT_EQ(resolve_frame_layers(p, "s1")->duration, 6'000'000);
  p.scenes[0].tracks.effect =
      std::vector{track("E", {hidden(effect("e", 0, 7'000'000, "blur"))}, pm::TrackType::Effect)};
  EXPECT_EQ(resolve_frame_layers(p, "s1")->duration, 7'000'000);
  // Start plus duration would pass the largest Ticks value by 9, so the end must clamp to the
  // maximum instead of wrapping to a negative number.
  p.scenes[0].tracks.graphic =
      std::vector{track("G", {graphic("g", std::numeric_limits<Ticks>::max() - 1, 10, "d")}, pm::TrackType::Graphic)};
  EXPECT_EQ(resolve_frame_layers(p, "s1")->duration, std::numeric_limits<Ticks>::max());
  // With no elements left and a negative metadata value, the result stops at 0.
  p.metadata.duration = -5;
  p.scenes[0].tracks = {};
  EXPECT_EQ(resolve_frame_layers(p, "s1")->duration, 0);
}

// The window includes its start and excludes its end: start 10 and duration 5 cover 10 to 14. A
// maximal duration must not overflow when the end is worked out, and a colour background has no
// window, so it is active even at -100.
TEST(RenderPlan, ActiveTest) {
  const PlanLayer media = plan_layer::Media{"m", 10, 5, false};
  EXPECT_FALSE(plan_layer_active(media, 9));
  EXPECT_TRUE(plan_layer_active(media, 10));
  EXPECT_TRUE(plan_layer_active(media, 14));
  EXPECT_FALSE(plan_layer_active(media, 15));
  const PlanLayer forever = plan_layer::Media{"m", 10, std::numeric_limits<Ticks>::max(), false};
  EXPECT_TRUE(plan_layer_active(forever, std::numeric_limits<Ticks>::max() - 1));
  EXPECT_TRUE(plan_layer_active(PlanLayer{plan_layer::ColorBackground{"red"}}, -100));
}

}  // namespace
}  // namespace zelvane::render_resolve
