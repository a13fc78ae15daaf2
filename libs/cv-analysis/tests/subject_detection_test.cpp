/*
 * Checks the subject box, the joined crop, the ratio parser and the background guess on small
 * synthetic frames. Most frames start as one uniform value and get a few pixels painted in, so the
 * expected box or colour can be worked out by hand. Rectangles are compared field by field with a
 * tolerance, since their values come from floating-point sums. The background cases are tables run
 * through one loop.
 */
#include "zelvane/cv_analysis/subject_detection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zelvane/cv_analysis/person_segmentation.h"

namespace zelvane::cv_analysis {

// GoogleTest finds this by argument-dependent lookup, so it must stay in CropRect's own namespace
// and not move into the unnamed one below.
void PrintTo(const CropRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes flat(std::uint32_t w, std::uint32_t h, std::uint8_t v = 40) {
  Bytes out(std::size_t{w} * h * 4, v);
  return out;
}

// Leaves alpha as it was. Nothing checks x against w, so a larger x would paint a pixel of a later
// row.
void set_pixel(Bytes& px, std::uint32_t w, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
  const std::size_t at = (std::size_t{y} * w + x) * 4;
  px[at] = r;
  px[at + 1] = g;
  px[at + 2] = b;
}

void expect_rect(const CropRect& got, const CropRect& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.w, want.w, 1e-9);
  EXPECT_NEAR(got.h, want.h, 1e-9);
}

TEST(DetectSubjectBox, CentresTheFixedBoxOnTheDetail) {
  // One bright pixel at (50, 50) of 100 x 100: the detail is symmetric about it.
  auto px = flat(100, 100, 0);
  set_pixel(px, 100, 50, 50, 255, 255, 255);
  const auto box = detect_subject_box(px, 100, 100);
  ASSERT_TRUE(box);
  // The centre is 0.5 on both axes, so x is 0.5 - 0.21 and y is 0.5 less half the box height.
  expect_rect(*box, {0.29, 0.5 - 0.42 * 8.0 / 9.0, 0.42, 0.42 * 16.0 / 9.0});
  const auto crop = infer_subject_crop(px, 100, 100, 1, "9:16");
  ASSERT_TRUE(crop);
  // The width is 1.2 x 0.42 = 0.504 and the height 0.504 / 0.5625 = 0.896; half of each taken from
  // 0.5 gives 0.248 and 0.052.
  expect_rect(*crop, {0.248, 0.052, 0.504, 0.896});
}

TEST(DetectSubjectBox, StaysInsideTheFrame) {
  auto px = flat(100, 100, 0);
  set_pixel(px, 100, 1, 1, 255, 255, 255);
  const auto box = detect_subject_box(px, 100, 100);
  ASSERT_TRUE(box);
  // Exact equality holds because the clamp returns its bound 0.0 itself.
  EXPECT_EQ(box->x, 0.0);
  EXPECT_EQ(box->y, 0.0);
  // The first spot is blacked out again, so that the far corner is the only detail left.
  set_pixel(px, 100, 1, 1, 0, 0, 0);
  set_pixel(px, 100, 98, 98, 255, 255, 255);
  const auto far = detect_subject_box(px, 100, 100);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->x, 0.58, 1e-12);
  EXPECT_NEAR(far->y, 1.0 - 0.42 * 16.0 / 9.0, 1e-12);
}

TEST(DetectSubjectBox, SkinLikeDetailWeighsMore) {
  // Two equal spots of detail, the right one skin-like: the centre leans right.
  auto px = flat(100, 100, 0);
  set_pixel(px, 100, 30, 50, 200, 200, 200);  // grey: luma 200
  set_pixel(px, 100, 70, 50, 230, 190, 120);  // skin-like: luma about 194
  const auto box = detect_subject_box(px, 100, 100);
  ASSERT_TRUE(box);
  // Half the box width turns x back into the centre. The grey spot and its neighbours total 400,
  // the other about 456 with its centre pixel weighted 1.35, which puts the centre near 0.513.
  // Unweighted, the second would total about 388 and the centre would lean left.
  EXPECT_GT(box->x + 0.21, 0.5);
}

TEST(DetectSubjectBox, NothingForFlatTinyOrShortFrames) {
  // All neighbours equal their pixel, so the total stays under the flat-frame cutoff.
  EXPECT_FALSE(detect_subject_box(flat(50, 50), 50, 50));
  EXPECT_FALSE(detect_subject_box(flat(2, 50), 2, 50));
  EXPECT_FALSE(detect_subject_box(flat(50, 2), 50, 2));
  auto px = flat(10, 10, 0);
  set_pixel(px, 10, 5, 5, 255, 255, 255);
  // Leaves 399 of the 400 bytes needed; the bright pixel rules out flatness as the cause.
  px.pop_back();
  EXPECT_FALSE(detect_subject_box(px, 10, 10));
  EXPECT_FALSE(infer_subject_crop(flat(50, 50), 50, 50, 1, "9:16"));
  EXPECT_FALSE(infer_subject_crop(px, 10, 10, 0, "9:16"));
  // A frame count whose byte size overflows 64 bits is too short, never a small size.
  EXPECT_FALSE(infer_subject_crop(px, 65536, 65536, std::size_t{1} << 30, "9:16"));
  // Here width x height still fits 64 bits and the factor 4 overflows, even for a single frame.
  EXPECT_FALSE(infer_subject_crop(px, 0xFFFFFFFFU, 0xFFFFFFFFU, 1, "9:16"));
}

TEST(InferSubjectCrop, JoinsTheBoxesOfAllFrames) {
  // Frame 0's detail far left, frame 1's far right: joined width 1.0, d = 1.
  auto left = flat(100, 100, 0);
  set_pixel(left, 100, 1, 50, 255, 255, 255);
  auto right = flat(100, 100, 0);
  set_pixel(right, 100, 98, 50, 255, 255, 255);
  Bytes both = left;
  both.insert(both.end(), right.begin(), right.end());
  // The boxes clamp to x = 0 and x = 0.58, so their union runs from 0 to 1. The width 1.2 is cut
  // to 1, and 1 / (16 / 9) gives the height 0.5625.
  const auto crop = infer_subject_crop(both, 100, 100, 2, "16:9");
  ASSERT_TRUE(crop);
  EXPECT_NEAR(crop->w, 1.0, 1e-12);
  EXPECT_NEAR(crop->h, 0.5625, 1e-12);
}

TEST(FitCropToAspect, WidthFromTheJoinedBoxHeightFromTheRatio) {
  const double r169 = 16.0 / 9.0;
  // Boxes at x 0.1 and 0.5: joined width 0.82.
  // Centred at 0.51, then held inside the frame at 1 - 0.984.
  expect_rect(fit_crop_to_aspect({0.1, 0.1, 0.82, 0.746}, r169), {0.016, 0.1 + 0.373 - 0.276750, 0.984, 0.5535});
  // d at its floor of 0.35, wide and tall ratios.
  expect_rect(fit_crop_to_aspect({0.4, 0.4, 0.1, 0.1}, r169), {0.275, 0.45 - 0.0984375, 0.35, 0.196875});
  // 0.35 / 0.2 = 1.75 is too tall, so the height becomes 1 and the width 0.2, below the floor that
  // d obeys.
  expect_rect(fit_crop_to_aspect({0.4, 0.4, 0.1, 0.1}, 0.2), {0.35, 0.0, 0.2, 1.0});
}

TEST(ParseAspectRatio, TextsAndTheirRatios) {
  // In "3:x:4" the unreadable piece is skipped, leaving 3 / 4, while "4:5:7" stops after two
  // numbers. Spaces are not trimmed, so " 16:9" and "4 :5" each keep a single number and take the
  // default.
  const std::pair<const char*, double> rows[] = {
      {"16:9", 16.0 / 9.0}, {"9:16", 0.5625},    {"abc", 0.5625},   {"16", 0.5625},    {"16:0", 0.5625},
      {" 16:9", 0.5625},    {"", 0.5625},        {"4:5:7", 0.8},    {"3:x:4", 0.75},   {"+4:5", 0.8},
      {"1.5:1", 1.5},       {"1e1:5", 2.0},      {"-16:9", 0.5625}, {"inf:1", 0.5625}, {"nan:1", 0.5625},
      {"INF:inf", 0.5625},  {"1e400:1", 0.5625}, {"0:9", 0.5625},   {"++4:5", 0.5625}, {"4 :5", 0.5625},
  };
  for (const auto& [text, want] : rows) EXPECT_DOUBLE_EQ(parse_aspect_ratio(text), want) << '"' << text << '"';
}

// In a 3 x 3 frame the corners are four separate pixels. The other five stay black and would
// darken the mean if they were read.
Bytes corners(std::uint8_t tl[3], std::uint8_t tr[3], std::uint8_t bl[3], std::uint8_t br[3]) {
  auto px = flat(3, 3, 0);
  set_pixel(px, 3, 0, 0, tl[0], tl[1], tl[2]);
  set_pixel(px, 3, 2, 0, tr[0], tr[1], tr[2]);
  set_pixel(px, 3, 0, 2, bl[0], bl[1], bl[2]);
  set_pixel(px, 3, 2, 2, br[0], br[1], br[2]);
  return px;
}

TEST(DetectBackground, CornerClasses) {
  struct Row {
    std::uint8_t tl[3], tr[3], bl[3], br[3];
    BackgroundGuess want;
  };
  // Not const, because corners takes pointers to mutable bytes.
  Row rows[] = {
      {{0, 200, 0}, {0, 200, 0}, {0, 200, 0}, {0, 200, 0}, {"#00FF00", 0.3, BackgroundMethod::green_screen}},
      {{250, 250, 250},
       {250, 250, 250},
       {250, 250, 250},
       {250, 250, 250},
       {"#FFFFFF", 0.2, BackgroundMethod::white_wall}},
      {{12, 34, 56}, {12, 34, 56}, {12, 34, 56}, {12, 34, 56}, {"#0C2238", 0.28, BackgroundMethod::corner_chroma}},
      // G 100 is not above 1.25 x R 80.
      {{80, 100, 90}, {80, 100, 90}, {80, 100, 90}, {80, 100, 90}, {"#50645A", 0.28, BackgroundMethod::corner_chroma}},
      // A mean of 12.5 rounds away from zero to 13.
      {{12, 0, 0}, {13, 0, 0}, {12, 0, 0}, {13, 0, 0}, {"#0D0000", 0.28, BackgroundMethod::corner_chroma}},
      // Only the corners count: their mean decides.
      {{0, 255, 0}, {0, 255, 0}, {255, 0, 0}, {255, 0, 0}, {"#808000", 0.28, BackgroundMethod::corner_chroma}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.want.color);
    // In the last row red and green both average 127.5, which rounds to 128, or 80 in hexadecimal;
    // equal means fail the green test.
    EXPECT_EQ(detect_background(corners(row.tl, row.tr, row.bl, row.br), 3, 3), row.want);
  }
  EXPECT_EQ(background_method_word(BackgroundMethod::green_screen), "green_screen");
  EXPECT_EQ(background_method_word(BackgroundMethod::white_wall), "white_wall");
  EXPECT_EQ(background_method_word(BackgroundMethod::corner_chroma), "corner_chroma");
}

TEST(DetectBackground, OnePixelFramesAndSizesThatDoNotFit) {
  // All four corner offsets are 0 here, so the same pixel is summed four times and the mean is
  // that pixel.
  EXPECT_EQ(detect_background(Bytes{1, 2, 3, 4}, 1, 1)->color, "#010203");
  EXPECT_FALSE(detect_background(Bytes{1, 2, 3, 4}, 0, 1));
  // Two rows of one pixel need 8 bytes and the buffer has 4.
  EXPECT_FALSE(detect_background(Bytes{1, 2, 3, 4}, 1, 2));
  EXPECT_FALSE(detect_background(Bytes{1, 2, 3, 4}, 0xFFFFFFFFU, 0xFFFFFFFFU));
}

}  // namespace
}  // namespace zelvane::cv_analysis
