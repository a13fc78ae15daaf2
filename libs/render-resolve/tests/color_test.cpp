/*
 * Pins down how CSS-like colour text becomes RGBA components from 0 to 1, and how element
 * parameters choose a colour or fall back to a default. Text is trimmed, tried as a name or an
 * rgb() form, and otherwise read as hexadecimal, so bad text still yields a colour and not an
 * error. One test switches the numeric locale of the whole process, which is why it saves the old
 * one first.
 */
#include "zelvane/render_resolve/color.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include "zelvane/render_resolve/color_grade.h"

#include <clocale>

namespace zelvane::render_resolve {
namespace {

using testing::params_of;

void expect_color(const Color& got, const Color& want, const std::string& text) {
  EXPECT_NEAR(got.r, want.r, 1e-6) << text;
  EXPECT_NEAR(got.g, want.g, 1e-6) << text;
  EXPECT_NEAR(got.b, want.b, 1e-6) << text;
  EXPECT_NEAR(got.a, want.a, 1e-6) << text;
}

TEST(ParseCssColor, Quirks) {
  const Color white{1, 1, 1, 1}, black{0, 0, 0, 1}, red{1, 0, 0, 1};
  struct Case {
    const char* text;
    Color want;
  };
  // Hexadecimal is read by byte length: 3 or 4 bytes double each digit, 6 or 8 are read in pairs,
  // and other lengths give white. A colour pair that does not read counts as 0, but an unreadable
  // alpha pair counts as 1, so "#ffffffzz" is opaque white. In "#f008" the last digit doubles to
  // 88, which is 136.
  const Case cases[] = {
      {"  RED\t", red},
      {"Transparent", {0, 0, 0, 0}},
      {"grey", {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}},
      {"Green", {0, 128 / 255.f, 0, 1}},
      {"\xC2\xA0"
       "blue\xE3\x80\x80",
       {0, 0, 1, 1}},  // Unicode blanks trimmed
      {"\xE2@\x80"
       "red",
       {0, 0, 237 / 255.f, 1}},  // malformed, not U+2000: kept; six bytes, only "ed" reads
      {"orange", black},         // no such name; six bytes of bad hexadecimal
      {"magenta", white},        // no such name; seven bytes
      {"", white},
      {"   ", white},
      {"#fff", white},
      {"FFF", white},
      {"#ff000080", {1, 0, 0, 128 / 255.f}},
      {"#f008", {1, 0, 0, 136 / 255.f}},
      {"#12345", white},
      {"#", white},
      {"#ggg", black},
      {"#ffffffzz", white},
      {"#+f+f+f", {15 / 255.f, 15 / 255.f, 15 / 255.f, 1}},  // "+f" reads as 15
      {"#-f0000", {0, 0, 0, 1}},                             // "-f" does not read
      {"#\xC3\xA9\xC3\xA9"
       "00",
       {0, 0, 0, 1}},  // non-ASCII bytes in every group
      {"abc", {170 / 255.f, 187 / 255.f, 204 / 255.f, 1}},
      {"blue", {0, 0, 1, 1}},
      {"rgb(255, 0, 0)", red},
      {"rgb(255 0 0)", red},
      {"RGB(100%,0%,0%)", red},
      {"rgb(300, -5, 0)", red},
      {"rgba(0, 0, 0, 0.5)", {0, 0, 0, 0.5f}},
      {"rgb(0 0 0 / 50%)", {0, 0, 0, 0.5f}},
      {"rgba(0,0,0,50%)", {0, 0, 0, 0.5f}},
      {"rgba(0, 0, 0)", black},
      {"rgb(0,,0,0)", black},
      {"rgb(0, 0, 0, 2)", black},
      {"rgb(10%, 50 %, 1e2%)", {0.1f, 0.5f, 1, 1}},
      {"rgba(0,0,0,1 / 0.5)", white},  // fails, then 19 bytes of hex: white
      {"rgb(1,2)", black},             // fails, then 8 bytes of bad hex
      {"rgb(a,b,c)", white},
  };
  // "rgb(0,,0,0)" has eleven bytes, so falling through to hexadecimal would give white. Black
  // shows that the empty item is skipped.
  for (const auto& c : cases) expect_color(parse_css_color(c.text), c.want, c.text);
}

TEST(ParseCssColor, IndependentOfLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  // With a decimal comma, a locale-aware reader would stop at the point and take 0.5 as 0.
  expect_color(parse_css_color("rgba(0, 0, 0, 0.5)"), {0, 0, 0, 0.5f}, "de_DE");
  expect_color(parse_css_color("rgb(12.5%, 0, 0 / 25%)"), {0.125f, 0, 0, 0.25f}, "de_DE percent");
  const JsonValue curve("0, 0, 0.5, 0.8, 1, 1");
  auto points = parse_curve_points(&curve, 0, 1);
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ((*points)[1], (CurvePoint{0.5f, 0.8f}));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ParseAlpha, Forms) {
  EXPECT_EQ(parse_alpha_component(" 0.25 "), 0.25f);
  EXPECT_EQ(parse_alpha_component("50 %"), 0.5f);
  EXPECT_EQ(parse_alpha_component("7"), 1.0f);
  EXPECT_EQ(parse_alpha_component("-1"), 0.0f);
  EXPECT_EQ(parse_alpha_component("half"), std::nullopt);
  EXPECT_EQ(parse_alpha_component("%"), std::nullopt);
  // NaN is refused, whereas finite values out of range are clamped to 0 or 1.
  EXPECT_EQ(parse_alpha_component("nan"), std::nullopt);
}

TEST(ElementColors, Defaults) {
  expect_color(element_color(params_of(R"({"color":"#000000"})")), {0, 0, 0, 1}, "color");
  // A color that is not a string counts as missing.
  expect_color(element_color(params_of(R"({"color":5})")), {1, 1, 1, 1}, "color 5");
  expect_color(element_color({}), {1, 1, 1, 1}, "none");
  const Color plate{0.39f, 0.40f, 0.95f, 0.35f};
  expect_color(element_background_color(params_of(R"({"color":"#000000"})")), {0, 0, 0, 1}, "bg color");
  // color stands in when backgroundColor is absent, but a backgroundColor of the wrong type goes
  // straight to the default plate and red is ignored.
  expect_color(element_background_color(params_of(R"({"backgroundColor":5,"color":"red"})")), plate, "bg 5");
  expect_color(element_background_color(params_of(R"({"backgroundColor":"red","color":"blue"})")), {1, 0, 0, 1},
               "bg red");
  expect_color(element_background_color({}), plate, "bg none");
}

}  // namespace
}  // namespace zelvane::render_resolve
