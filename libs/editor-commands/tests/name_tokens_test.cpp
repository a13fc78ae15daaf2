/*
 * Tests the bracketed tags that store flags and values inside element names, such as [muted] or
 * [speed=2.000]. Stripping, toggling, writing and reading are checked as plain string functions,
 * without a project. Writing a speed and reading it back must agree on one format, so a change to
 * one side needs the other.
 */
#include "zelvane/editor_commands/name_tokens.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zelvane::editor_commands {
namespace {

// Only the token goes and the spaces around it stay, hence the double spaces; the ends are then
// trimmed. Tokens without a closing bracket and tokens in another letter case are left as they
// are.
TEST(NameTokens, StripRemovesFlagAndValueTokens) {
  const struct {
    const char* name;
    std::string_view key;
    const char* expected;
  } rows[] = {
      {"Clip [muted] [loop]", kMutedKey, "Clip  [loop]"},
      {"[muted]", kMutedKey, ""},
      {"A [speed=2.000] B [speed=0.500]", kSpeedKey, "A  B"},
      {"A [speed=2.0", kSpeedKey, "A [speed=2.0"},
      {"[muted][muted] x", kMutedKey, "x"},
      {"Clip [Muted]", kMutedKey, "Clip [Muted]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(strip_name_token(row.name, row.key), row.expected);
  }
  EXPECT_EQ(strip_name_tokens("Logo [loop] [freeze=1.000]", kVisualFlagKeys), "Logo");
}

TEST(NameTokens, Toggle) {
  EXPECT_EQ(toggle_name_flag("", kReversedKey), "[reversed]");
  EXPECT_EQ(toggle_name_flag("Clip [reversed]", kReversedKey), "Clip");
  // The form with a value does not count as the flag being set, so it is replaced by the plain
  // flag.
  EXPECT_EQ(toggle_name_flag("Clip [reversed=1]", kReversedKey), "Clip [reversed]");
  EXPECT_EQ(toggle_name_flag("Music", kAudioDetachedKey), "Music [audio_detached]");
}

TEST(NameTokens, ValueTokensAndFadeMarks) {
  EXPECT_EQ(with_speed_token("Clip", 2.0), "Clip [speed=2.000]");
  EXPECT_EQ(with_speed_token("Clip [speed=2.000]", 4.0), "Clip [speed=4.000]");
  EXPECT_EQ(with_speed_token("", 20.0), "[speed=20.000]");
  EXPECT_EQ(with_value_token("Star [freeze=1.000]", kFreezeKey, 2.5), "Star [freeze=2.500]");
  EXPECT_EQ(with_fade_mark("Clip", true, 0.5), "Clip [fade_in=0.500]");
  EXPECT_EQ(with_fade_mark("Clip [fade_in=0.500]", false, 1.5), "Clip [fade_in=0.500] [fade_out=1.500]");
  // A fade mark always brings its leading space, even after an empty name, unlike the speed token.
  EXPECT_EQ(with_fade_mark("", true, 2.0), " [fade_in=2.000]");
  EXPECT_EQ(with_fade_mark("x", false, -0.25), "x [fade_out=-0.250]");
}

TEST(NameTokens, ReadSpeedToken) {
  EXPECT_EQ(read_speed_token("Clip [speed=2.000]"), 2.0);
  EXPECT_EQ(read_speed_token("Clip [speed=+1.5e1]"), 15.0);
  EXPECT_EQ(read_speed_token("Clip [speed=-3]"), -3.0);
  EXPECT_TRUE(std::isinf(*read_speed_token("[speed=Infinity]")));
  // NaN never equals itself, so this needs isnan and not a comparison.
  EXPECT_TRUE(std::isnan(*read_speed_token("[speed=NaN]")));
  EXPECT_FALSE(read_speed_token("Clip"));
  EXPECT_FALSE(read_speed_token("Clip [speed=2.0"));
  EXPECT_FALSE(read_speed_token("Clip [speed=fast]"));
  EXPECT_FALSE(read_speed_token("Clip [speed= 2]"));
  EXPECT_FALSE(read_speed_token("Clip [speed=]"));
}

}  // namespace
}  // namespace zelvane::editor_commands
