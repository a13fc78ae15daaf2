#include <clocale>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/base/utf8.h"
#include "zelvane/timeline_engine/ids.h"
#include "zelvane/timeline_engine/text.h"

namespace zelvane::timeline_engine {
namespace {

TEST(Ids, OsSourceGivesVersion4Uuids) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = os_id_source().new_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, FormatSetsVersionAndVariantBits) {
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(format_uuid_v4({}), "00000000-0000-4000-8000-000000000000");
}

TEST(Clock, UtcTimestamps) {
  EXPECT_EQ(format_utc_timestamp(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc_timestamp(-5000), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc_timestamp(1709967902041), "2024-03-09T07:05:02.041Z");
  EXPECT_EQ(format_utc_timestamp(951782400000), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(format_utc_timestamp(4107542400000), "2100-03-01T00:00:00.000Z");
}

TEST(Text, TrimUnicodeSpace) {
  EXPECT_EQ(trim_unicode_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_unicode_space("\u3000\u2028x\u00a0\u0085"), "x");
  EXPECT_EQ(trim_unicode_space("\u200b x"), "\u200b x");  // zero-width space is no white space
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\xff "), "\xff");
}

// Byte sequences that are not well-formed UTF-8. Several would decode to a
// white space scalar if the checks they break were skipped.
constexpr std::string_view kMalformed[] = {
    "\x80",              // continuation byte without a lead
    "\xE2@\x80",         // bad second byte: not U+2000
    "\xE2\x80",          // U+2000 cut short
    "\xE3\x80",          // U+3000 cut short
    "\xF0\x9F\x98",      // four-byte form cut short
    "\xC0\xA0",          // overlong U+0020
    "\xE0\x80\xA0",      // overlong U+0020 in three bytes
    "\xC2",              // lead byte at the end
    "\xED\xA0\x80",      // surrogate U+D800
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\xF8\x88\x80\x80",  // five-byte lead
    "\xFF",
};

TEST(Text, MalformedBytesAreNeverWhiteSpace) {
  for (const std::string_view bad : kMalformed) {
    const std::string b(bad);
    SCOPED_TRACE(::testing::PrintToString(b));
    EXPECT_EQ(base::decode_utf8(b, 0).length, 0u);
    EXPECT_EQ(trim_unicode_space(" " + b + "\u3000"), b);
    EXPECT_EQ(trim_unicode_space(b + "x" + b), b + "x" + b);
    const std::string text = "a" + b + "b \u2000c";
    const std::vector<std::string_view> pieces{std::string_view(text).substr(0, b.size() + 2), "c"};
    EXPECT_EQ(split_unicode_space(text), pieces);
  }
}

TEST(Text, DecodesWellFormedScalars) {
  const struct {
    std::string_view text;
    char32_t value;
    std::size_t length;
  } rows[] = {{"A", U'A', 1}, {"\u00a0", 0xA0, 2}, {"\u2000", 0x2000, 3}, {"\U0010FFFF", 0x10FFFF, 4}};
  for (const auto& row : rows) {
    const auto scalar = base::decode_utf8(row.text, 0);
    EXPECT_EQ(scalar.value, row.value);
    EXPECT_EQ(scalar.length, row.length);
  }
  EXPECT_EQ(split_unicode_space("\t a\u00a0\u3000bc  d\n"), (std::vector<std::string_view>{"a", "bc", "d"}));
  EXPECT_TRUE(split_unicode_space(" \u2028 ").empty());
}

TEST(Text, FixedFormattingIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  bool have_comma_locale = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      have_comma_locale = true;
      break;
    }
  }
  EXPECT_EQ(format_fixed(2.0, 3), "2.000");
  EXPECT_EQ(format_fixed(0.5, 3), "0.500");
  EXPECT_EQ(format_fixed(-1.25, 3), "-1.250");
  EXPECT_EQ(format_fixed(12.0, 3), "12.000");
  std::setlocale(LC_ALL, saved.c_str());
  if (!have_comma_locale) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
}  // namespace zelvane::timeline_engine
