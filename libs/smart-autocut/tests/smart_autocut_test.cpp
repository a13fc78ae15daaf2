#include "zelvane/smart_autocut/smart_autocut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zelvane::audio_analysis {
void PrintTo(const TimeRange& r, std::ostream* os) { *os << "(" << r.start << ", " << r.end << ")"; }
}  // namespace zelvane::audio_analysis

namespace zelvane::smart_autocut {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ranges = std::vector<TimeRange>;

Bytes solid(std::size_t pixels, std::uint8_t v) {
  Bytes out;
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {v, v, v, 255});
  return out;
}

AutocutSceneParams params_8x8() {
  AutocutSceneParams p;
  p.width = 8;
  p.height = 8;
  return p;
}

TEST(ParseAutocutMode, TrimsFoldsAndMatchesWholeWords) {
  const std::pair<const char*, std::optional<AutocutMode>> rows[] = {
      {"silence", AutocutMode::Silence},
      {"  SPEECH-PAUSES\t", AutocutMode::SpeechPauses},
      {"speech_pauses", AutocutMode::SpeechPauses},
      {"SpeechPauses", AutocutMode::SpeechPauses},
      {"\u00A0vision\u3000", AutocutMode::Vision},
      {"Combined\n", AutocutMode::Combined},
      {"multimodal", AutocutMode::Multimodal},
      {"speech pauses", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"silences", std::nullopt},
      {"\xC3vision", std::nullopt},  // a stray byte is text, not blank
      {"VISİON", std::nullopt},      // only ASCII letters fold
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(parse_autocut_mode(text), want) << '"' << text << '"';
}

TEST(SceneCutRanges, ShotsRunFromTheirFirstToTheirLastFrame) {
  const auto grey = solid(64, 128);
  const auto black = solid(64, 0);
  const auto white = solid(64, 255);
  auto frames = [](std::vector<Bytes> pixels) {
    std::vector<AutocutFrame> out;
    for (std::size_t i = 0; i < pixels.size(); ++i) out.push_back({pixels[i], 1.5 * static_cast<double>(i)});
    return out;
  };
  // Four alike frames at 0, 1.5, 3.0, 4.5: one shot.
  EXPECT_EQ(scene_cut_ranges(frames({grey, grey, grey, grey}), 10.0, params_8x8()), (Ranges{{0.0, 4.5}}));
  // A cut between 1.5 and 3.0: two shots of 1.5 s, neither kept.
  EXPECT_EQ(scene_cut_ranges(frames({black, black, white, white}), 10.0, params_8x8()), Ranges{});
  // Shots of 3 s on both sides of a cut; a single frame between two cuts is no shot.
  EXPECT_EQ(scene_cut_ranges(frames({black, black, black, white, black, black, black}), 20.0, params_8x8()),
            (Ranges{{0.0, 3.0}, {6.0, 9.0}}));
  // An open shot ends at the duration when that comes first.
  EXPECT_EQ(scene_cut_ranges(frames({grey, grey, grey, grey}), 4.0, params_8x8()), (Ranges{{0.0, 4.0}}));
  EXPECT_EQ(scene_cut_ranges(frames({grey}), 10.0, params_8x8()), Ranges{});
}

TEST(SceneCutRanges, FramesThatCannotAllBeComparedGiveWindowsAroundEachFrame) {
  std::vector<AutocutFrame> frames{{solid(64, 0), 0.0}, {solid(63, 0), 1.5}, {solid(64, 0), 3.0}};
  EXPECT_EQ(scene_cut_ranges(frames, 10.0, params_8x8()), (Ranges{{0.0, 1.5}, {1.0, 3.0}, {2.5, 4.5}}));
  EXPECT_EQ(smart_autocut({}, 0.0, 10.0, AutocutMode::Vision, frames, params_8x8()), (Ranges{{0.0, 4.5}}));
  // A frame without pixels (a failed decode) forces the same pass.
  std::vector<AutocutFrame> missing{{solid(64, 0), 0.0}, {std::nullopt, 9.95}};
  EXPECT_EQ(scene_cut_ranges(missing, 10.0, params_8x8()), (Ranges{{0.0, 1.5}, {9.45, 10.0}}));
  // Windows of 0.1 s or less are dropped: (0, 0.05) from a frame at -1.45 s.
  std::vector<AutocutFrame> early{{std::nullopt, -1.45}, {std::nullopt, -1.39}};
  EXPECT_EQ(scene_cut_ranges(early, 10.0, params_8x8()).size(), 1U);
  // Sizes of 0 never take the shot pass.
  std::vector<AutocutFrame> alike{{solid(64, 0), 0.0}, {solid(64, 0), 3.0}};
  EXPECT_EQ(scene_cut_ranges(alike, 10.0, {}), (Ranges{{0.0, 1.5}, {2.5, 4.5}}));
  EXPECT_EQ(scene_cut_ranges(alike, 0.0, params_8x8()), Ranges{});
}

TEST(NormalizeRanges, ClampsDropsSortsAndMerges) {
  struct Row {
    Ranges in;
    double duration;
    Ranges want;
  };
  const Row rows[] = {
      {{{0.0, 0.1}, {0.0, 0.11}}, 10.0, {{0.0, 0.11}}},
      {{{-1.0, 0.5}, {9.0, 12.0}}, 10.0, {{0.0, 0.5}, {9.0, 10.0}}},
      {{{1.2, 2.0}, {0.5, 1.0}}, 10.0, {{0.5, 2.0}}},  // 0.2 apart: merged
      {{{1.21, 2.0}, {0.5, 1.0}}, 10.0, {{0.5, 1.0}, {1.21, 2.0}}},
      {{{0.0, 5.0}}, 0.0, {}},
      {{}, 10.0, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(normalize_ranges(row.in, row.duration), row.want);
}

TEST(SmartAutocut, ModesPickTheirPasses) {
  // 1024 samples a second: loud 2 s, silent 3 s, loud 5 s.
  std::vector<float> samples(2 * 1024, 0.5F);
  samples.resize(5 * 1024, 0.0F);
  samples.resize(10 * 1024, 0.5F);
  // Frames alike from 4.5 s to 9 s.
  std::vector<AutocutFrame> frames;
  for (double t : {4.5, 6.0, 7.5, 9.0}) frames.push_back({solid(64, 90), t});
  const auto p = params_8x8();
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::Silence, frames, p), (Ranges{{1.95, 4.05}}));
  // Speech pauses pad by 0.08 s.
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::SpeechPauses, frames, p), (Ranges{{1.92, 4.08}}));
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::Vision, frames, p), (Ranges{{4.5, 9.0}}));
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::Multimodal, frames, p), (Ranges{{4.5, 9.0}}));
  // Combined: the silence ends 0.45 s before the shot starts: two ranges;
  // with the shot from 4.2 s they lie within 0.2 s and merge.
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::Combined, frames, p), (Ranges{{1.95, 4.05}, {4.5, 9.0}}));
  frames.front().seconds = 4.2;
  EXPECT_EQ(smart_autocut(samples, 1024.0, 10.0, AutocutMode::Combined, frames, p), (Ranges{{1.95, 9.0}}));
  EXPECT_EQ(smart_autocut({}, 0.0, 10.0, AutocutMode::Silence, std::nullopt, p), Ranges{});
  EXPECT_EQ(smart_autocut({}, 0.0, 10.0, AutocutMode::Vision, std::nullopt, p), Ranges{});
}

TEST(ReduceForComparison, LongerSideAt320WithATriangleFilter) {
  struct Row {
    std::uint32_t w, h, want_w, want_h;
  };
  const Row rows[] = {{640, 360, 320, 180}, {1920, 1080, 320, 180}, {321, 321, 320, 320},
                      {1000, 3, 320, 1},    {3, 1000, 1, 320},      {320, 200, 320, 200}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
    const auto px = solid(std::size_t{row.w} * row.h, 77);
    const auto out = reduce_for_comparison(px, row.w, row.h);
    EXPECT_EQ(out.width, row.want_w);
    EXPECT_EQ(out.height, row.want_h);
    ASSERT_EQ(out.rgba.size(), std::size_t{row.want_w} * row.want_h * 4);
    EXPECT_EQ(out.rgba[0], 77);
    EXPECT_EQ(out.rgba[out.rgba.size() - 2], 77);
  }
  // Left half black, right half white: the halves keep their colours away from the edge.
  Bytes halves;
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t v = x < 320 ? 0 : 255;
      halves.insert(halves.end(), {v, v, v, 255});
    }
  }
  const auto out = reduce_for_comparison(halves, 640, 360);
  EXPECT_EQ(out.rgba[(90 * 320 + 10) * 4], 0);
  EXPECT_EQ(out.rgba[(90 * 320 + 310) * 4], 255);
  const auto edge = out.rgba[(90 * 320 + 160) * 4];
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
  // A buffer that is not exactly width x height x 4 is never resized.
  auto short_px = solid(640 * 360, 5);
  short_px.pop_back();
  const auto kept = reduce_for_comparison(short_px, 640, 360);
  EXPECT_EQ(kept.width, 640U);
  EXPECT_EQ(kept.rgba.size(), short_px.size());
}

}  // namespace
}  // namespace zelvane::smart_autocut
