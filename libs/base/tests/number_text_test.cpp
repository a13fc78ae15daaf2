/*
 * Pins the text of floating-point and integer values. Finite floating-point values get the
 * shortest digits that read back as the same value, in plain or exponent form depending on their
 * size. Tables pair each value with its exact text, and the JSON and integer functions are checked
 * by appending to one string.
 */
#include "zelvane/base/number_text.h"

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

// Plain form covers magnitudes from 1e-5 up to, but not including, 1e16: 9999999999999998.0 stays
// plain and 1e16 becomes "1e+16". A whole number in plain form keeps ".0", an exponent form gets
// none, and negative zero keeps its sign.
const FloatCase kFloatCases[] = {
    {2.0, "2.0"},
    {0.001, "0.001"},
    {1234567.0, "1234567.0"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1.5, "1.5"},
    {-2.5, "-2.5"},
    {0.25, "0.25"},
    {1e16, "1e+16"},
    {1.5e-7, "1.5e-7"},
    {5e-324, "5e-324"},
    {1e-5, "0.00001"},
    {9.9e-6, "9.9e-6"},
    {9999999999999998.0, "9999999999999998.0"},
    {18446744073709551616.0, "1.8446744073709552e+19"},
    {0.1, "0.1"},
    {100.0, "100.0"},
    {123.456, "123.456"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {-1e20, "-1e+20"},
};

TEST(NumberText, FloatRule) {
  for (const auto& c : kFloatCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float(c.value), c.text);
  }
}

TEST(NumberText, FloatRuleIgnoresCommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the storage behind the returned pointer, so the name is
  // copied first.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  // In these locales printf would write "1,5".
  EXPECT_EQ(format_float(1.5), "1.5");
  EXPECT_EQ(format_float32(7.25f), "7.25");
  // The locale belongs to the whole process, so later tests would inherit it. The checks above are
  // EXPECT, which do not return early and skip this line.
  std::setlocale(LC_ALL, saved.c_str());
}

// A float's own shortest digits, never those of the widened double; the
// plain form runs over the same decimal range as for doubles.
TEST(NumberText, Float32Rule) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {7.3f, "7.3"},
      {12.0f, "12.0"},
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1e-5f, "0.00001"},  // widened it lies just below 1e-5
      {9.9e-6f, "9.9e-6"},
      {1e16f, "1e+16"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float32(c.value), c.text);
  }
  std::string json;
  // JSON has no way to write an infinity as a number, hence null.
  append_json_float32(json, std::numeric_limits<float>::infinity());
  EXPECT_EQ(json, "null");
  // The widened value keeps the double's digits.
  EXPECT_EQ(format_float(static_cast<double>(7.3f)), "7.300000190734863");
}

TEST(NumberText, NotFiniteAndIntegers) {
  EXPECT_EQ(format_float(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_float(-std::numeric_limits<double>::infinity()), "-inf");
  std::string json;
  append_json_float(json, std::numeric_limits<double>::infinity());
  json += ',';
  append_json_float(json, 0.5);
  EXPECT_EQ(json, "null,0.5");
  std::string integers;
  // The smallest signed value cannot be negated in 64 bits, and the largest unsigned one does not
  // fit a signed type; both must still print exactly.
  append_integer(integers, std::numeric_limits<std::int64_t>::min());
  integers += ',';
  append_integer(integers, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(integers, "-9223372036854775808,18446744073709551615");
}

}  // namespace
}  // namespace zelvane::base
