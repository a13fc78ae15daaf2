/*
 * Pins the exact text json_text writes for numbers, escapes and nested values. One table of
 * doubles is run twice, in the current locale and in one with a decimal comma, so a formatter that
 * follows the C locale would fail.
 */
#include "zelvane/desktop/json_text.h"

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvane::desktop {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

// Rows sit on both sides of each switch of notation: 0.00001 is positional but 0.000001 is 1e-6,
// and 1e15 is positional but 1e16 is 1e+16. Whole values keep ".0", and NaN and the infinities
// become null.
constexpr FloatCase kFloats[] = {
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {2.0, "2.0"},
    {1.5, "1.5"},
    {0.001, "0.001"},
    {0.00001, "0.00001"},
    {0.000001, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {1234567.0, "1234567.0"},
    {1e15, "1000000000000000.0"},
    {1e16, "1e+16"},
    {123456789012345680000.0, "1.2345678901234568e+20"},
    {-2.5e-300, "-2.5e-300"},
    {5e-324, "5e-324"},
    {0.1, "0.1"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
};

void expect_float_table() {
  for (const auto& c : kFloats) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_text(nlohmann::json(c.value)), c.text);
  }
}

TEST(JsonText, FloatsShortestPositionalOrExponent) { expect_float_table(); }

TEST(JsonText, FloatsIgnoreACommaDecimalLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  expect_float_table();
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(JsonText, CompactWithNumberKindsAndEscapes) {
  // The keys come back sorted, and 1.0 stays a float beside the integer 1.
  auto v = nlohmann::json::parse(R"({"b":[1,-2,18446744073709551615,1.0],"a":"q\"\\\n\u0001é","c":{},"d":null,"e":true})");
  EXPECT_EQ(json_text(v), R"({"a":"q\"\\\n\u0001é","b":[1,-2,18446744073709551615,1.0],"c":{},"d":null,"e":true})");
}

}  // namespace
}  // namespace zelvane::desktop
