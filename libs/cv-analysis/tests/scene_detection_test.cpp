#include "zelvane/cv_analysis/scene_detection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <locale>
#include <numeric>
#include <vector>

namespace zelvane::cv_analysis {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes solid(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes out;
  out.reserve(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {r, g, b, 255});
  return out;
}

Bytes joined(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

TEST(ColorHistogram, BinsBy16LevelsAndSharesSumToOne) {
  const auto h = color_histogram(Bytes{10, 200, 37, 0});
  EXPECT_EQ(h[0 * 256 + 12 * 16 + 2], 1.0F);
  EXPECT_EQ(color_histogram(solid(3, 255, 255, 255))[4095], 1.0F);
  EXPECT_EQ(color_histogram({}), Histogram{});
  // A trailing pixel with fewer than three bytes is not read.
  EXPECT_EQ(color_histogram(Bytes{0, 0, 0, 0, 255})[0], 1.0F);
  const auto mixed = color_histogram(joined({solid(3, 0, 0, 0), solid(1, 255, 0, 0)}));
  EXPECT_FLOAT_EQ(std::accumulate(mixed.begin(), mixed.end(), 0.0F), 1.0F);
  EXPECT_FLOAT_EQ(mixed[15 * 256], 0.25F);
}

TEST(ColorHistogram, FramesFrom96000BytesAreThinnedByAFixedStride) {
  // Even pixels red, odd pixels blue: below 96,000 bytes every pixel counts,
  // from there on the stride of 8 bytes sees only the even ones.
  auto alternating = [](std::size_t pixels) {
    Bytes out;
    for (std::size_t i = 0; i < pixels; ++i) {
      if (i % 2 == 0) out.insert(out.end(), {255, 0, 0, 255});
      else out.insert(out.end(), {0, 0, 255, 255});
    }
    return out;
  };
  const auto below = color_histogram(alternating(23998));  // 95,992 bytes
  EXPECT_FLOAT_EQ(below[15 * 256], 0.5F);
  EXPECT_FLOAT_EQ(below[15], 0.5F);
  const auto at = color_histogram(alternating(24000));  // 96,000 bytes: 12,000 samples
  EXPECT_FLOAT_EQ(at[15 * 256], 1.0F);
  EXPECT_EQ(at[15], 0.0F);
  // 3840 x 2160: stride 4 x 691 bytes, still a bounded sample.
  const auto big = color_histogram(solid(3840 * 2160, 0, 255, 0));
  EXPECT_FLOAT_EQ(big[15 * 16], 1.0F);
}

TEST(FrameSsim, GlobalLumaSimilarity) {
  const auto black = solid(64, 0, 0, 0);
  const auto white = solid(64, 255, 255, 255);
  EXPECT_EQ(frame_ssim(black, black), 1.0);
  EXPECT_NEAR(frame_ssim(black, white), 6.5025 / (255.0 * 255.0 + 6.5025), 1e-12);
  // Fewer than 64 whole pixels: 1.0 however different.
  EXPECT_EQ(frame_ssim(solid(56, 0, 0, 0), solid(56, 255, 255, 255)), 1.0);
  // Only the shorter buffer's whole pixels are compared.
  auto longer = white;
  longer.insert(longer.end(), {0, 0, 0, 255, 7});
  EXPECT_EQ(frame_ssim(white, longer), 1.0);
}

TEST(CutTimeText, MinutesAndTwoDigitSeconds) {
  const std::pair<double, const char*> rows[] = {{5.0, "0:05"},  {90.0, "1:30"},   {3725.5, "62:05"},
                                                 {-3.0, "0:00"}, {59.999, "0:59"}, {NAN, "0:00"}};
  for (const auto& [t, want] : rows) EXPECT_EQ(cut_time_text(t), want) << t;
}

TEST(DetectSceneChanges, BlackToWhiteIsACutWithItsScoreAndDescription) {
  const auto pixels = joined({solid(64, 0, 0, 0), solid(64, 255, 255, 255)});
  const double times[] = {0.0, 2.0};
  const auto cuts = detect_scene_changes(pixels, 8, 8, times, {});
  ASSERT_EQ(cuts.size(), 1U);
  EXPECT_EQ(cuts[0].time, "0:02");
  EXPECT_EQ(cuts[0].seconds, 2.0);
  EXPECT_EQ(cuts[0].description, "Scene cut (hist=1.41, ssim=0.00)");
  EXPECT_NEAR(cuts[0].score, 1.41407, 1e-5);
  // Identical frames are a cut only with thresholds that admit distance 0 and SSIM 1.
  const auto same = joined({solid(64, 9, 9, 9), solid(64, 9, 9, 9)});
  EXPECT_TRUE(detect_scene_changes(same, 8, 8, times, {}).empty());
  EXPECT_EQ(detect_scene_changes(same, 8, 8, times, {0.0, 1.0, 1.2}).size(), 1U);
}

TEST(DetectSceneChanges, DescriptionsIgnoreACommaDecimalLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  std::locale::global(std::locale("de_DE.UTF-8"));
  const auto pixels = joined({solid(64, 0, 0, 0), solid(64, 255, 255, 255)});
  const double times[] = {0.0, 65.0};
  const auto cuts = detect_scene_changes(pixels, 8, 8, times, {});
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(cuts.size(), 1U);
  EXPECT_EQ(cuts[0].description, "Scene cut (hist=1.41, ssim=0.00)");
  EXPECT_EQ(cuts[0].time, "1:05");
}

TEST(DetectSceneChanges, SmallFramesNeverCut) {
  // 8 x 7 pixels (224 bytes): SSIM is 1.0.
  const auto pixels = joined({solid(56, 0, 0, 0), solid(56, 255, 255, 255)});
  const double times[] = {0.0, 2.0};
  EXPECT_TRUE(detect_scene_changes(pixels, 8, 7, times, {}).empty());
}

TEST(DetectSceneChanges, TheGapCountsFromTheLastReportedCut) {
  // Candidates at 0.5, 1.0 and 1.8 s: 1.0 is too close to 0.5, 1.8 is not.
  const auto b = solid(64, 0, 0, 0);
  const auto w = solid(64, 255, 255, 255);
  const auto pixels = joined({b, w, b, w});
  const double times[] = {0.0, 0.5, 1.0, 1.8};
  const auto cuts = detect_scene_changes(pixels, 8, 8, times, {});
  ASSERT_EQ(cuts.size(), 2U);
  EXPECT_EQ(cuts[0].seconds, 0.5);
  EXPECT_EQ(cuts[1].seconds, 1.8);
  // The first cut needs no gap, even at time 0.
  const double from_zero[] = {-1.0, 0.0};
  EXPECT_EQ(detect_scene_changes(joined({b, w}), 8, 8, from_zero, {}).front().seconds, 0.0);
}

TEST(DetectSceneChanges, SizesThatDoNotFitTheBufferGiveNoCuts) {
  const auto pixels = joined({solid(64, 0, 0, 0), solid(64, 255, 255, 255)});
  const double two[] = {0.0, 2.0};
  const double one[] = {0.0};
  EXPECT_TRUE(detect_scene_changes(pixels, 8, 8, one, {}).empty());
  EXPECT_TRUE(detect_scene_changes(pixels, 0, 8, two, {}).empty());
  EXPECT_TRUE(detect_scene_changes(pixels, 8, 9, two, {}).empty());  // one byte short of 2 frames
  // width x height x 4 x count overflows 64 bits: too short, not a wrapped small size.
  EXPECT_TRUE(detect_scene_changes(pixels, 0xFFFFFFFFU, 0xFFFFFFFFU, two, {}).empty());
  EXPECT_TRUE(detect_scene_changes(pixels, 0x80000000U, 0x80000000U, two, {}).empty());
}

}  // namespace
}  // namespace zelvane::cv_analysis
