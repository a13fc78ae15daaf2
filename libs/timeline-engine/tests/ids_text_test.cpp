/*
 * Checks generated ids, UTC timestamps and number formatting against exact text. The id test can
 * only check shape and uniqueness, because the ids come from the operating system's source.
 */
#include <clocale>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "zelvane/timeline_engine/ids.h"
#include "zelvane/timeline_engine/text.h"

namespace zelvane::timeline_engine {
namespace {

TEST(Ids, OsSourceGivesVersion4Uuids) {
  // The fixed 4 is the UUID version digit, and the 8, 9, a or b is the variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = os_id_source().new_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// All ones show which bits get cleared and all zeros which get set: the version digit becomes 4
// both times, while the variant digit becomes b or 8.
TEST(Ids, FormatSetsVersionAndVariantBits) {
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(format_uuid_v4({}), "00000000-0000-4000-8000-000000000000");
}

TEST(Clock, UtcTimestamps) {
  EXPECT_EQ(format_utc_timestamp(0), "1970-01-01T00:00:00.000Z");
  // Times before the epoch are held at the epoch.
  EXPECT_EQ(format_utc_timestamp(-5000), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc_timestamp(1709967902041), "2024-03-09T07:05:02.041Z");
  // 2000 is a leap year but 2100 is not, so the century rule is tested both ways.
  EXPECT_EQ(format_utc_timestamp(951782400000), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(format_utc_timestamp(4107542400000), "2100-03-01T00:00:00.000Z");
}

TEST(Text, FixedFormattingIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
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
  // Restored before the skip, so later tests do not inherit the locale.
  std::setlocale(LC_ALL, saved.c_str());
  if (!have_comma_locale) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
}  // namespace zelvane::timeline_engine
