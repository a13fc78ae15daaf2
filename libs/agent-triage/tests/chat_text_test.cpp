#include "zelvane/agent_triage/chat_text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zelvane/agent_triage/pattern.h"

namespace zelvane::agent_triage {
namespace {

TEST(ChatText, FullUnicodeLowerAndFirstUpper) {
  EXPECT_EQ(lower_case("TRIM CLIP-7"), "trim clip-7");
  EXPECT_EQ(lower_case("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // İ -> i + U+0307
  EXPECT_EQ(lower_case("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"),
            "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");                  // ΟΔΟΣ -> οδος (final ς)
  EXPECT_EQ(lower_case("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ -> σα (not final)
  EXPECT_EQ(upper_case_first("trim clip"), "Trim clip");
  EXPECT_EQ(upper_case_first("\xC3\x9F"
                             "er"),
            "SSer");  // ß -> SS
  EXPECT_EQ(upper_case_first(""), "");
}

TEST(ChatText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xC2\xA0 trim \xE3\x80\x80"), "trim");  // U+00A0, U+3000
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "a"),
            "\xE2\x80\x8B"
            "a");  // U+200B is not White_Space
  EXPECT_EQ(trim(" \n\t"), "");
}

TEST(ChatText, ByteCutsMoveBackToACharacterStart) {
  const std::string text = std::string(39, 'a') + "\xC3\xA9" + "z";  // é spans bytes 39 and 40
  EXPECT_EQ(cut_bytes(text, 40), std::string(39, 'a'));
  EXPECT_EQ(cut_bytes(text, 41), std::string(39, 'a') + "\xC3\xA9");
  EXPECT_EQ(cut_bytes("short", 40), "short");
  EXPECT_EQ(cut_bytes("\xF0\x9F\x8E\xAC", 3), "");  // a 4-byte character cut anywhere inside
}

TEST(ChatText, ScalarValueCountsAndCuts) {
  const std::string film = "\xF0\x9F\x8E\xAC";  // U+1F3AC, outside the BMP
  EXPECT_EQ(scalar_count(film + "ab"), 3u);
  EXPECT_EQ(cut_scalars(film + "ab", 2), film + "a");
  EXPECT_EQ(cut_scalars("abc", 5), "abc");
  EXPECT_EQ(cut_scalars("abc", 0), "");
}

TEST(Pattern, ClassesFollowTheWordDefinition) {
  const struct {
    const char* pattern;
    std::string subject;
    bool matches;
  } cases[] = {
      {R"(^\w+$)", "i\xCC\x87", true},         // a combining mark is a word character
      {R"(^\w+$)", "a_b", true},               // connector punctuation
      {R"(^\w$)", "\xC2\xB2", false},          // "²" is a number but no decimal digit
      {R"(^\d+$)", "\xD9\xA3\xD9\xA4", true},  // Arabic-Indic digits
      {R"(^\s$)", "\xE1\xA0\x8E", false},      // U+180E is not White_Space
      {R"(^\s$)", "\xE3\x80\x80", true},
      {R"(\bclip\b)", "my clip.", true},
      {R"(\bclip\b)", "myclip", false},
      {R"(\bon\b)", "on\xCC\x81", false},  // a mark continues the word
      {R"(^a.b$)", "a\nb", false},         // "." stops at LF
      {R"((?s)^a.b$)", "a\nb", true},
      {R"(x$)", "x\n", false},                               // "$" only at the very end
      {R"(^b)", "a\nb", false},                              // never multiline
      {"(?i)\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // Unicode case folding
      {R"([\s-]x)", "-x", true},
      {R"(^[\s\S]+$)", "a\nb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    EXPECT_EQ(Pattern(c.pattern).matches(c.subject), c.matches);
  }
}

TEST(Pattern, GroupsSearchAllAndSplit) {
  const Pattern clip(R"((?i)\b(clip-[\w-]+)\b)");
  const auto ids = clip.search_all("merge clip-2, Clip-\xC3\xA9t\xC3\xA9 and clip-2");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1].group(1), "Clip-\xC3\xA9t\xC3\xA9");
  const Pattern optional_group(R"(a(b)?(c))");
  const auto m = optional_group.search("xac");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin, 1u);
  EXPECT_FALSE(m->group(1));
  EXPECT_EQ(m->group(2), "c");
  EXPECT_EQ(Pattern(",").split(" a ,, b ,"), (std::vector<std::string_view>{"a", "b"}));
}

TEST(Pattern, ReachingTheMatchLimitCountsAsNoMatch) {
  // Nested repetition on a long run without the final letter backtracks
  // exponentially; the search gives up instead of hanging.
  const Pattern heavy(R"(^(a+)+$)");
  EXPECT_FALSE(heavy.matches(std::string(64, 'a') + "b"));
  EXPECT_TRUE(heavy.matches(std::string(64, 'a')));
}

TEST(PatternTable, FirstUseFromTwoThreadsCompilesOnce) {
  static constexpr std::string_view sources[] = {R"(\bfade\b)", R"(x+)"};
  const PatternTable table(sources);
  EXPECT_EQ(table.compiled_count(), 0u);
  const Pattern* seen[2] = {};
  std::thread a([&] { seen[0] = &table[0]; });
  std::thread b([&] { seen[1] = &table[0]; });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(table.compiled_count(), 1u);
  EXPECT_TRUE(table[0].matches("a fade in"));
}

}  // namespace
}  // namespace zelvane::agent_triage
