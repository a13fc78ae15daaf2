/*
 * Sends render_init and render_frame through a command router and checks the replies: what was
 * drawn, when pixels are left out and which error texts come back. Most drawing tests swap the
 * renderer's source callbacks for lambdas, so call counts and colours show which inputs were
 * really used. The usual order is init, then a request that carries the project, then requests
 * that name only its id and revisions and rely on what the first one left in the render state.
 * Tests that look into that state take its lock and let it go before they ask for another frame.
 */
#include "zelvane/desktop/render/render_commands.h"

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "render_test_support.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/gpu/test_support.h"

namespace zelvane::desktop {
namespace {

using frame_render::FrameRenderer;
using frame_render::props_digest;
using frame_render::SourceImage;
using project_model::Ticks;
using test::parse_reply;
using test::project_doc;
using test::RenderRoad;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would end the helper and let the test run on without a renderer. The do block keeps init_answer
// local, so one test can use the macro twice.
#define REQUIRE_RENDERER(road)                                                      \
  do {                                                                              \
    auto init_answer = (road).init();                                               \
    if (!init_answer.ok()) GTEST_SKIP() << "no GPU renderer: " << init_answer.text; \
  } while (0)

// Carries no project, so it works only after a request that sent one under the same id and
// revision. One number serves as both the project's and the media paths' revision.
JsonValue cached_args(std::string_view project_id, std::uint64_t revision, std::int64_t time = 0) {
  return JsonValue{{"mediaTimeTicks", time},
                   {"projectId", project_id},
                   {"projectRevision", revision},
                   {"mediaPathsRevision", revision}};
}

// The media paths are sent empty; a test that needs a file by path overwrites them afterwards or
// gives the asset a localPath.
JsonValue sent_args(JsonValue project, std::string_view project_id, std::uint64_t revision, std::int64_t time = 0) {
  JsonValue a = cached_args(project_id, revision, time);
  a["project"] = std::move(project);
  a["mediaPaths"] = JsonValue::object();
  return a;
}

// There is no bounds check, and a reply without pixels has an empty vector, so assert the pixel
// count first. At 64 x 36 the last pixel, (63, 35), starts at (35 * 64 + 63) * 4 = 9212, four
// bytes before the end.
std::array<int, 4> pixel(const test::Reply& r, std::uint32_t x, std::uint32_t y) {
  const auto* p = &r.pixels[(std::size_t{y} * r.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(std::array<int, 4> got, std::array<int, 4> want, int tolerance) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

TEST(RenderCommands, FrameBeforeInitIsRefusedAndASecondInitKeepsTheFirstRenderer) {
  RenderRoad road;
  // Comes before REQUIRE_RENDERER so that the refusal is checked even on a machine where the rest
  // is skipped.
  auto early = road.frame(sent_args(project_doc("p1", test::color_background("#ff0000")), "p1", 1));
  EXPECT_EQ(early.text, "render not initialized — call render_init first");
  REQUIRE_RENDERER(road);
  std::uint64_t section = 0;
  // The value is copied out under the lock and compared after the second init, which must leave
  // the same renderer in place.
  road.with_renderer([&](FrameRenderer& r) { section = r.section; });
  auto again = road.init();
  EXPECT_EQ(again.text, "null");
  road.with_renderer([&](FrameRenderer& r) { EXPECT_EQ(r.section, section); });
}

// A settled repeat: pixels, then a full walk with the same hash, then the fast
// path; the walk is seen by the file lookups of a media layer.
TEST(RenderCommands, ColourFrameThenUnchangedThenFastPath) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  // The callback is stored in the renderer, which outlives this test's later locals because road
  // is declared first. Shared ownership keeps the counter alive as long as the callback.
  auto lookups = std::make_shared<std::atomic<int>>(0);
  road.with_renderer([&](FrameRenderer& r) {
    r.sources.file_signature = [lookups](std::string_view) -> std::optional<std::uint64_t> {
      ++*lookups;
      return std::nullopt;  // the media layer is skipped
    };
  });
  JsonValue elements = JsonValue::array({test::visual_element("video", "v1", "m1")});
  JsonValue doc = project_doc("p1", test::color_background("#3366cc"), elements);
  // sent_args leaves mediaPaths empty, so this localPath gives the layer a file to look up;
  // without a lookup the counter could not show a walk.
  doc["mediaAssets"] = JsonValue::array({{{"id", "m1"}, {"localPath", "/nowhere/clip.mp4"}}});

  auto first = road.frame(sent_args(doc, "p1", 7));
  ASSERT_TRUE(first.ok()) << first.text;
  const auto a = parse_reply(first.bytes);
  EXPECT_EQ(a.size, 20u + 64u * 36u * 4u);
  EXPECT_EQ(a.width, 64u);
  EXPECT_EQ(a.height, 36u);
  EXPECT_EQ(a.n, 64u * 36u * 4u);
  expect_near(pixel(a, 0, 0), {0x33, 0x66, 0xcc, 255}, 3);
  expect_near(pixel(a, 63, 35), {0x33, 0x66, 0xcc, 255}, 3);
  EXPECT_EQ(*lookups, 1);

  // The second request has the same key but is not yet settled: the count rises from 1 to 2, and
  // only the equal hash lets the reply shrink to its header.
  const auto b = parse_reply(road.frame(cached_args("p1", 7)).bytes);
  EXPECT_EQ(b.size, 20u);
  EXPECT_EQ(b.hash, a.hash);
  EXPECT_EQ(b.n, 0u);
  EXPECT_EQ(*lookups, 2);

  // The state is settled now, so the reply comes from the stored hash and size and the count stays
  // at 2.
  const auto c = parse_reply(road.frame(cached_args("p1", 7)).bytes);
  EXPECT_EQ(c.size, 20u);
  EXPECT_EQ(c.hash, a.hash);
  EXPECT_EQ(c.width, 64u);
  EXPECT_EQ(*lookups, 2);  // not walked

  // Forcing pixels rules out both short answers: the frame is walked again, the third lookup, and
  // sent in full.
  JsonValue forced = cached_args("p1", 7);
  forced["forcePixels"] = true;
  const auto d = parse_reply(road.frame(forced).bytes);
  EXPECT_EQ(d.n, 64u * 36u * 4u);
  EXPECT_EQ(*lookups, 3);

  // Another instant is walked again.
  EXPECT_EQ(parse_reply(road.frame(cached_args("p1", 7, 1)).bytes).size, 20u);
  // Time is part of what the fast path compares, so instant 1 costs a walk although the picture
  // and its hash are the same.
  EXPECT_EQ(*lookups, 4);

  // An identical resend is a new snapshot: walked once, and then the fast path
  // answers for it.
  for (const auto& [args, walks] : {std::pair{sent_args(doc, "p1", 7, 1), 5}, std::pair{cached_args("p1", 7, 1), 5}}) {
    const auto r = parse_reply(road.frame(args).bytes);
    EXPECT_EQ(r.size, 20u);
    EXPECT_EQ(r.hash, a.hash);
    EXPECT_EQ(*lookups, walks);
  }
}

TEST(RenderCommands, WithoutBothRevisionsNothingIsAnsweredFromTheFastPath) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  JsonValue args{{"mediaTimeTicks", 0}, {"project", project_doc("p1", test::color_background("#102030"))}};
  EXPECT_EQ(parse_reply(road.frame(args).bytes).n, 64u * 36u * 4u);
  // These replies are short because the hash is equal, not because the walk was skipped; the state
  // checked below tells the two apart.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parse_reply(road.frame(args).bytes).size, 20u);
  // The empty callback is there for the checks in with_renderer, which confirm that a state
  // exists. Its lock is released again before the next line takes it.
  road.with_renderer([&](FrameRenderer&) {});
  auto held = road.state->render_state.lock();
  ASSERT_TRUE(held.has_value());
  // A frame can be settled and still have no key; with no key stored there is nothing a later
  // request could match.
  EXPECT_FALSE((**held)->last_key.has_value());
  EXPECT_TRUE((**held)->settled);
}

// Equal revisions of another project must not answer the first one's frame.
TEST(RenderCommands, AnotherProjectWithEqualRevisionsIsRendered) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  // Repeated sends leave p1 drawn at revision 1 and time 0. The p2 request has the same numbers,
  // so only the project tells them apart, and a wrong match would give a short reply or a red
  // pixel.
  for (int i = 0; i < 3; ++i) road.frame(sent_args(project_doc("p1", test::color_background("#ff0000")), "p1", 1));
  auto other = parse_reply(road.frame(sent_args(project_doc("p2", test::color_background("#00ff00")), "p2", 1)).bytes);
  ASSERT_EQ(other.n, 64u * 36u * 4u);
  expect_near(pixel(other, 10, 10), {0, 255, 0, 255}, 3);
}

TEST(RenderCommands, AFailedFrameLeavesTheRenderStateAsItWas) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  road.with_renderer([&](FrameRenderer& r) {
    // A signature makes the file count as present. With nullopt the layer would be skipped and the
    // failing decoder below never reached.
    r.sources.file_signature = [](std::string_view) -> std::optional<std::uint64_t> { return 42; };
    r.sources.decode_video_frame = [](std::string_view, double) -> std::expected<SourceImage, std::string> {
      return std::unexpected(std::string("boom"));
    };
  });
  JsonValue plain = project_doc("p1", test::color_background("#000000"));
  // The first send draws and the second finds the same hash, which settles the state that the
  // failure must not disturb.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(road.frame(sent_args(plain, "p1", 1)).ok());
  std::optional<std::uint64_t> hash;
  std::optional<PreviewKey> key;
  {
    // The inner block gives up the lock before the next request, which works on the same state.
    auto held = road.state->render_state.lock();
    hash = (**held)->last_hash;
    key = (**held)->last_key;
    EXPECT_TRUE((**held)->settled);
  }
  JsonValue broken = project_doc("p1", test::color_background("#000000"),
                                 JsonValue::array({test::visual_element("video", "v1", "m1")}));
  // Revision 2 and time 5 both differ from the stored key, so a key written before the decode
  // failed would show in the comparison below.
  JsonValue args = sent_args(broken, "p1", 2, 5);
  args["mediaPaths"] = {{"m1", "/media/clip.mp4"}};
  auto failed = road.frame(args);
  EXPECT_EQ(failed.text, "failed to decode video frame /media/clip.mp4: boom");
  auto held = road.state->render_state.lock();
  ASSERT_TRUE(held.has_value());
  // The hash, the key and the settled flag must all survive. If one were taken from the failed
  // request, a later one could be answered with a frame that was never drawn.
  EXPECT_EQ((**held)->last_hash, hash);
  EXPECT_EQ((**held)->last_key, key);
  EXPECT_TRUE((**held)->settled);
}

// An image whose placement, opacity, effect and fade all move with time; `shift`
// moves every key, as an edit would.
JsonValue animated_doc(double shift) {
  // Builds a two-key channel from time 0 to 1'000'000; the tests also ask for a time beyond the
  // last key.
  const auto ramp = [](double from, double to) {
    return JsonValue{{"keys", JsonValue::array({{{"id", "k0"}, {"time", 0}, {"value", from}},
                                                {{"id", "k1"}, {"time", 1'000'000}, {"value", to}}})}};
  };
  // With shift 0.25 the opacity starts at 0.55 instead of 0.3, the position at -5 instead of -10,
  // and the brightness ends at 1.15 instead of 1.4. The brightness channel finds its effect by the
  // id "b", so the two must be renamed together.
  JsonValue extra{
      {"params", {{"transform.scaleX", 0.8}, {"transform.scaleY", 0.8}}},
      {"animations",
       {{"opacity", ramp(0.3 + shift, 0.9)},
        {"transform.positionX", ramp(-10 + 20 * shift, 12)},
        {"effects.b.params.brightness", ramp(0.6, 1.4 - shift)}}},
      {"effects", JsonValue::array({{{"id", "b"}, {"type", "brightness"}, {"params", {{"brightness", 1.0}}}}})},
      {"transitions", JsonValue::array({{{"id", "t1"}, {"type", "fade"}, {"duration", 0.5}, {"direction", "in"}}})}};
  JsonValue doc = project_doc("p1", test::color_background("#204060"),
                              JsonValue::array({test::visual_element("image", "i1", "m1", std::move(extra))}));
  doc["mediaAssets"] = JsonValue::array({{{"id", "m1"}, {"localPath", "/media/grid.png"}}});
  return doc;
}

// Frames drawn through the plan the preview keeps for a revision equal frames
// drawn with a plan built for each request, before and after an edit; the kept
// plan is built once per revision.
TEST(RenderCommands, TheKeptPlanDrawsWhatAPlanPerFrameDraws) {
  // Both roads get the same sources and documents. Only the requests differ: kept is sent
  // revisions, fresh never is, so fresh has no revision under which a plan could be reused.
  RenderRoad kept, fresh;
  REQUIRE_RENDERER(kept);
  REQUIRE_RENDERER(fresh);
  const auto grid = [](FrameRenderer& r) {
    r.sources.file_signature = [](std::string_view) -> std::optional<std::uint64_t> { return 7; };
    r.sources.decode_image = [](std::string_view, std::uint64_t) -> std::expected<SourceImage, std::string> {
      auto px = std::make_shared<std::vector<std::uint8_t>>();
      // Every one of the 16 pixels has its own colour, so a small change of placement shows in the
      // result. Red runs from 0 to 240 and blue from 255 down to 135, so neither wraps.
      for (std::uint8_t i = 0; i < 16; ++i)
        px->insert(px->end(), {std::uint8_t(i * 16), 200, std::uint8_t(255 - i * 8), 255});
      return SourceImage{px, 4, 4};
    };
  };
  kept.with_renderer(grid);
  fresh.with_renderer(grid);
  // Gives the address of the kept plan's elements as a mark of identity: the same address on later
  // frames means the plan was not built again. It uses EXPECT because ASSERT cannot be used in a
  // lambda that returns a value.
  const auto kept_entries = [&] {
    auto held = kept.state->render_state.lock();
    EXPECT_TRUE(held.has_value() && (**held)->kept_plan.has_value());
    return held && (**held)->kept_plan ? (**held)->kept_plan->plan.elements.data() : nullptr;
  };

  const Ticks times[] = {0, 100'000, 400'000, 700'000, 1'500'000};
  std::vector<std::vector<std::uint8_t>> first_revision;
  for (std::uint64_t revision : {1u, 2u}) {
    const JsonValue doc = animated_doc(revision == 1 ? 0.0 : 0.25);
    // The project is sent once per revision; the frames below name only the revision, so they
    // depend on what this request left behind.
    const auto sent = kept.frame(sent_args(doc, "p1", revision, times[0]));
    ASSERT_TRUE(sent.ok()) << sent.text;
    const auto* entries = kept_entries();
    for (std::size_t i = 0; i < std::size(times); ++i) {
      SCOPED_TRACE(::testing::Message() << "revision " << revision << " at " << times[i]);
      JsonValue cached = cached_args("p1", revision, times[i]);
      // Without this a repeated instant could come back with no pixels, and there would be nothing
      // to compare.
      cached["forcePixels"] = true;
      const auto a = parse_reply(kept.frame(cached).bytes);
      EXPECT_EQ(kept_entries(), entries);
      const auto b = parse_reply(
          fresh.frame(JsonValue{{"mediaTimeTicks", times[i]}, {"project", doc}, {"forcePixels", true}}).bytes);
      ASSERT_EQ(a.n, 64u * 36u * 4u);
      // The hash speaks for the plan and the pixels for the drawing, so both are compared, and the
      // pixels must agree exactly.
      EXPECT_EQ(a.hash, b.hash);
      const auto d = gpu::test::compare_pixels(a.pixels, b.pixels, a.width, a.height, 0, "kept-plan-frame");
      EXPECT_EQ(d.largest, 0) << "mean " << d.mean << " worst at " << d.worst_x << "," << d.worst_y;
      if (revision == 1) {
        // The frames are stored in the order of times, so index i in the second revision is the
        // same instant in the first.
        first_revision.push_back(a.pixels);
      } else if (times[i] > 0) {  // at 0 the fade hides the element in both
        EXPECT_TRUE(a.pixels != first_revision[i]) << "the edit was not drawn";
      }
    }
  }
}

// Pixel sources whose pixels follow their inputs: a video frame's grey level
// is its time in fifths of a second, its blue follows the path, a still's colour and a raster's follow
// the path, the params or the markup.
void inputs_as_colours(FrameRenderer& r) {
  // Makes a one-colour image from the low three bytes of the seed, lowest byte first: seed
  // 0x010203 gives red 3, green 2, blue 1. Alpha is always 255, so the layer hides what lies
  // behind it.
  const auto solid = [](std::size_t seed, std::uint32_t w, std::uint32_t h) {
    const std::uint8_t px[] = {std::uint8_t(seed), std::uint8_t(seed >> 8), std::uint8_t(seed >> 16), 255};
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    for (std::uint32_t i = 0; i < w * h; ++i) bytes->insert(bytes->end(), std::begin(px), std::end(px));
    return SourceImage{bytes, w, h};
  };
  // The signature follows the path, so another path also looks like another file to whatever
  // compares signatures.
  r.sources.file_signature = [](std::string_view path) -> std::optional<std::uint64_t> {
    return std::hash<std::string_view>{}(path);
  };
  r.sources.decode_image = [solid](std::string_view path, std::uint64_t) -> std::expected<SourceImage, std::string> {
    return solid(std::hash<std::string_view>{}(path), 2, 2);
  };
  r.sources.decode_video_frame = [](std::string_view path, double seconds) -> std::expected<SourceImage, std::string> {
    // Each tenth of a second adds 2: 1.0 s gives 20 and 3.0 s gives 60. The value wraps to 0 at
    // 12.8 s, so tests should keep their source times below that.
    const auto v = static_cast<std::uint8_t>(std::lround(seconds * 10.0) * 2);
    const auto b = static_cast<std::uint8_t>(std::hash<std::string_view>{}(path));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    for (int i = 0; i < 4; ++i) bytes->insert(bytes->end(), {v, v, b, 255});
    return SourceImage{bytes, 2, 2};
  };
  // The digest covers the whole parameter map, so a change to any one parameter changes the
  // colour.
  r.sources.render_text = [solid](const project_model::ParamMap& params, std::uint32_t) -> std::optional<SourceImage> {
    return solid(props_digest(params), 4, 2);
  };
  r.sources.render_htmlcss = [solid](std::string_view html, std::string_view css) {
    // The separator keeps the two inputs apart: "a" with "bc" and "ab" with "c" would otherwise
    // hash alike.
    return solid(std::hash<std::string>{}(std::string(html) + "|" + std::string(css)), 8, 8);
  };
}

// A project resent under the same revisions is drawn whatever member of it
// changed, through the fast path of a settled frame and through the kept plan
// (pixels forced): the frame equals a fresh renderer's frame of the new project.
TEST(RenderCommands, AProjectResentUnderTheSameRevisionsIsDrawnWhateverChanged) {
  // The members in extra are laid over the defaults. The duration of 10'000'000 keeps the element
  // on screen at 1'000'000, the time of every request in this test.
  const auto element = [](std::string_view type, std::string_view id, JsonValue extra) {
    JsonValue e{{"type", type}, {"id", id}, {"name", id}, {"duration", 10'000'000}, {"startTime", 0}};
    for (auto& [k, v] : extra.items()) e[k] = v;
    return e;
  };
  const JsonValue video = element("video", "v1", {{"mediaId", "m1"}});
  const JsonValue image = element("image", "i1", {{"mediaId", "m1"}});
  const JsonValue text = element("text", "t1", {{"params", {{"content", "A"}}}});
  const JsonValue sticker = element("sticker", "st1", {{"stickerId", "sa"}});
  const JsonValue graphic = element("graphic", "g1", {{"definitionId", "ga"}});
  const JsonValue html = element("htmlcss", "h1", {{"htmlContent", "<b>a</b>"}, {"cssContent", ""}});
  const JsonValue effect = element("effect", "fx", {{"effectType", "brightness"}, {"params", {{"brightness", 1.5}}}});
  // Each case puts its element first on the main track, so one prefix serves them all.
  const std::string el = "/project/scenes/0/tracks/main/elements/0/";
  struct Case {
    std::string_view what;
    JsonValue element;
    std::string member;  // a pointer into the request
    JsonValue value;
  };
  // Each case changes one member. A JSON pointer splits only at slashes, so "transform.scaleX"
  // with its dot remains a single key.
  const Case cases[] = {
      {"video freezeAtTicks", video, el + "freezeAtTicks", 3'000'000},
      {"video isReversed", video, el + "isReversed", true},
      {"video name", video, el + "name", "v1 [reversed]"},
      {"video trimStart", video, el + "trimStart", 2'000'000},
      {"video mediaId", video, el + "mediaId", "m2"},
      {"image mediaId", image, el + "mediaId", "m2"},
      {"image scale", image, el + "params/transform.scaleX", 0.5},
      {"text content", text, el + "params/content", "B"},
      {"sticker stickerId", sticker, el + "stickerId", "sb"},
      {"sticker intrinsicWidth", sticker, el + "intrinsicWidth", 1.0},
      {"graphic definitionId", graphic, el + "definitionId", "gb"},
      {"htmlcss htmlContent", html, el + "htmlContent", "<b>b</b>"},
      {"htmlcss cssContent", html, el + "cssContent", "b{}"},
      {"effect brightness", effect, el + "params/brightness", 0.5},
      {"project background", video, "/project/settings/background/color", "#ffffff"},
      {"media path", video, "/mediaPaths/m1", "/media/b.mp4"},
  };
  RenderRoad fresh;  // draws every request anew: no revisions, pixels forced
  REQUIRE_RENDERER(fresh);
  fresh.with_renderer(inputs_as_colours);
  for (const bool forced : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << (forced ? ", pixels forced" : ", settled"));
      // A new road for each case keeps one case's settled frame or kept plan from answering for
      // the next; the shared fresh road sends no revisions and forces its pixels.
      RenderRoad road;
      REQUIRE_RENDERER(road);
      road.with_renderer(inputs_as_colours);
      JsonValue base = sent_args(project_doc("p1", test::color_background("#204060"), JsonValue::array({c.element})),
                                 "p1", 1, 1'000'000);
      // Both the old and the new ids are listed from the start, so a changed id such as "m2" or
      // "sb" already leads to a file and the edited member is the only difference.
      base["mediaPaths"] = {{"m1", "/media/a.mp4"}, {"m2", "/media/b.mp4"}, {"sa", "/a.png"},
                            {"sb", "/b.png"},       {"ga", "/c.png"},       {"gb", "/d.png"}};
      base["forcePixels"] = forced;
      const auto before = parse_reply(road.frame(base).bytes);
      ASSERT_EQ(before.n, 64u * 36u * 4u);
      JsonValue cached = cached_args("p1", 1, 1'000'000);
      cached["forcePixels"] = forced;
      // The first repeat settles the state and the second, on the next line, is answered without
      // pixels. With pixels forced, both are drawn in full.
      road.frame(cached);
      EXPECT_EQ(parse_reply(road.frame(cached).bytes).n, forced ? before.n : 0u);

      JsonValue changed = base;
      // Members that the element lacks, such as freezeAtTicks, are added by this write; others are
      // replaced. The revisions in the request stay as they were.
      changed[JsonValue::json_pointer(c.member)] = c.value;
      const auto after = parse_reply(road.frame(changed).bytes);
      JsonValue anew = changed;
      // Without revisions the fresh road cannot match this request to an earlier one, so its frame
      // is a reference drawn from the new project alone.
      anew.erase("projectRevision");
      anew.erase("mediaPathsRevision");
      anew["forcePixels"] = true;
      const auto expected = parse_reply(fresh.frame(anew).bytes);
      // A short reply is reported and the loop goes on, so one run names every member that fails.
      // It also keeps the comparison below from reading pixels that are not there.
      if (after.n != 64u * 36u * 4u) {
        ADD_FAILURE() << "answered as if nothing changed: " << after.n << " pixel bytes";
        continue;
      }
      EXPECT_EQ(after.hash, expected.hash);
      const auto d = gpu::test::compare_pixels(after.pixels, expected.pixels, after.width, after.height, 0,
                                               "resent-project-frame");
      EXPECT_EQ(d.largest, 0) << "mean " << d.mean << " worst at " << d.worst_x << "," << d.worst_y;
      // Checks the case itself: if the change left the picture as it was, matching the fresh frame
      // would prove nothing.
      EXPECT_TRUE(after.pixels != before.pixels) << "the change does not show";
    }
  }
}

// A 2 x 2 red image ("/media/red.png") on a blue 64 x 36 canvas: the
// arguments that send it as project "p1", revision 1.
JsonValue red_square_on_blue(RenderRoad& road) {
  road.with_renderer([&](FrameRenderer& r) {
    r.sources.file_signature = [](std::string_view) -> std::optional<std::uint64_t> { return 7; };
    r.sources.decode_image = [](std::string_view, std::uint64_t) -> std::expected<SourceImage, std::string> {
      auto px = std::make_shared<std::vector<std::uint8_t>>();
      for (int i = 0; i < 4; ++i) px->insert(px->end(), {255, 0, 0, 255});
      return SourceImage{px, 2, 2};
    };
  });
  JsonValue doc = project_doc("p1", test::color_background("#0000ff"),
                              JsonValue::array({test::visual_element("image", "i1", "m1")}));
  JsonValue args = sent_args(doc, "p1", 1);
  args["mediaPaths"] = {{"m1", "/media/red.png"}};
  return args;
}

TEST(RenderCommands, AnImageLayerIsFittedInsideTheFrame) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  const JsonValue args = red_square_on_blue(road);
  auto r = parse_reply(road.frame(args).bytes);
  ASSERT_EQ(r.n, 64u * 36u * 4u);
  // The scale is the smaller of 64 / 2 and 36 / 2, which is 18, so the image covers columns 14 to
  // 49 at full height and columns 2 and 61 stay blue.
  expect_near(pixel(r, 32, 18), {255, 0, 0, 255}, 3);  // the 36 x 36 square in the middle
  expect_near(pixel(r, 2, 18), {0, 0, 255, 255}, 3);
  expect_near(pixel(r, 61, 2), {0, 0, 255, 255}, 3);
}

// A viewer's size: the frame is laid out at the canvas size and read back
// scaled, its hash that of the canvas frame; a new size sends pixels even
// where the fast path would answer; halving steps keep a small view's colours.
TEST(RenderCommands, AViewSizeAnswersTheCanvasFrameScaled) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  const JsonValue args = red_square_on_blue(road);
  const auto full = parse_reply(road.frame(args).bytes);
  ASSERT_EQ(full.n, 64u * 36u * 4u);

  JsonValue view = cached_args("p1", 1);
  view["width"] = 32;
  view["height"] = 18;
  // The first round has the same project, revision and time as the full frame but a new size, so
  // pixels must come. The second repeats the size as well and gets only the header.
  for (int repeat = 0; repeat < 2; ++repeat) {
    SCOPED_TRACE(repeat);
    const auto half = parse_reply(road.frame(view).bytes);
    ASSERT_EQ(half.width, 32u);
    ASSERT_EQ(half.height, 18u);
    EXPECT_EQ(half.hash, full.hash);
    if (repeat == 1) {
      EXPECT_EQ(half.n, 0u);  // unchanged at the same size
      continue;
    }
    ASSERT_EQ(half.n, 32u * 18u * 4u);
    // At half size the square covers columns 7 to 24, so column 16 is red and columns 1 and 30 are
    // blue.
    expect_near(pixel(half, 16, 9), {255, 0, 0, 255}, 3);  // the square, now 18 x 18
    expect_near(pixel(half, 1, 9), {0, 0, 255, 255}, 3);
    expect_near(pixel(half, 30, 1), {0, 0, 255, 255}, 3);
  }

  view["width"] = 8;
  view["height"] = 4;  // 64 -> 32 -> 16 -> 8
  const auto small = parse_reply(road.frame(view).bytes);
  ASSERT_EQ(small.n, 8u * 4u * 4u);
  // Each column now stands for 8 canvas columns: column 4 covers 32 to 39, inside the square, and
  // column 0 covers 0 to 7, outside it. The wider tolerance leaves room for the repeated scaling.
  expect_near(pixel(small, 4, 2), {255, 0, 0, 255}, 8);
  expect_near(pixel(small, 0, 2), {0, 0, 255, 255}, 8);

  // Back to the canvas size: pixels again, though the plan did not change.
  EXPECT_EQ(parse_reply(road.frame(cached_args("p1", 1)).bytes).n, 64u * 36u * 4u);

  JsonValue one_side = cached_args("p1", 1);
  // A single side is refused rather than completed from the canvas's proportions. Once both are
  // present the range is checked, so height 0 gets the other message.
  one_side["width"] = 32;
  EXPECT_EQ(road.frame(one_side).text, "render_frame takes width and height together");
  one_side["height"] = 0;
  EXPECT_EQ(road.frame(one_side).text, "render_frame width and height must be at least 1");
}

TEST(RenderCommands, AFrameAboveTheGpuLimitFailsBeforeAnyLayer) {
  RenderRoad road;
  REQUIRE_RENDERER(road);
  std::uint32_t limit = 0;
  // The limit differs between machines, so it is read from the renderer; one more than it is the
  // smallest width that must be refused.
  road.with_renderer([&](FrameRenderer& r) { limit = r.gpu.max_texture_size(); });
  auto doc = project_doc("p1", test::color_background("#000000"), JsonValue::array(), JsonValue::array(), limit + 1, 8);
  EXPECT_EQ(road.frame(sent_args(doc, "p1", 1)).text,
            "frame size " + std::to_string(limit + 1) + "x8 exceeds the GPU limit of " + std::to_string(limit));
}

TEST(RenderCommands, ArgumentsAreReadAsTheRenderFrameArgsRecord) {
  // There is no init here on purpose: these errors are found before the renderer is asked for, so
  // the test also runs without a GPU.
  RenderRoad road;
  struct Case {
    JsonValue args;
    std::string message;
  };
  const std::string prefix = "invalid args `args` for command `render_frame`: ";
  // An object is read by name and an array by position, so the array {0} sets just the time. Null
  // is accepted for the optional project and projectId but not for forcePixels, which must be a
  // boolean if it is given.
  const Case cases[] = {
      {JsonValue{{"projectId", "p"}}, prefix + "missing field `mediaTimeTicks`"},
      {JsonValue{{"mediaTimeTicks", 0}, {"forcePixels", nullptr}}, prefix + "invalid type: null, expected a boolean"},
      {JsonValue{{"mediaTimeTicks", 1.5}}, prefix + "invalid type: floating point `1.5`, expected i64"},
      {JsonValue{{"mediaTimeTicks", 0}, {"projectRevision", -1}}, prefix + "invalid value: integer `-1`, expected u64"},
      {JsonValue{{"mediaTimeTicks", 0}, {"mediaPaths", {{"a", 1}}}},
       prefix + "invalid type: integer `1`, expected a string"},
      {JsonValue("x"), prefix + "invalid type: string \"x\", expected struct RenderFrameArgs"},
      {JsonValue::array({0, nullptr, nullptr, nullptr, nullptr, nullptr, false, 8, 8, 1}),
       prefix + "invalid length 10, expected fewer elements in array"},
      {JsonValue{{"mediaTimeTicks", 0}, {"width", -1}, {"height", 8}},
       prefix + "invalid value: integer `-1`, expected u32"},
      // Null optional members count as absent: the preview cache answers.
      {JsonValue{{"mediaTimeTicks", 0}, {"project", nullptr}, {"projectId", nullptr}},
       "project or projectId is required for native preview"},
      {JsonValue::array({0}), "project or projectId is required for native preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(road.frame(c.args).text, c.message);
  }
}

TEST(RenderCommands, TheBlockingTaskWithoutStateFailsAsATask) {
  // A bare router is used because RenderRoad would register an AppState in its constructor.
  CommandRouter router;
  auto answer = router.call("render_frame", JsonValue{{"args", {{"mediaTimeTicks", 0}}}});
  // Only the opening words and one phrase are compared, so the text between them is free to vary.
  EXPECT_TRUE(answer.text.starts_with("render frame task failed: task ")) << answer.text;
  EXPECT_NE(answer.text.find("state not managed"), std::string::npos) << answer.text;
}

}  // namespace
}  // namespace zelvane::desktop
