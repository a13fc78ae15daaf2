// The fixed patterns that are written in a linear form give the same answers
// as their plain form, on a table of cases and on random texts over the words
// that matter to them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../src/patterns.h"
#include "zelvane/agent_triage/pattern.h"

namespace zelvane::agent_repair {
namespace {

using agent_triage::Pattern;

// Joins count randomly picked pieces with nothing between them, so "re" and "make" can form
// "remake" and blanks appear only where a piece supplies them. The list must not be empty, because
// size() - 1 would wrap around.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, int count) {
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (int i = 0; i < count; ++i) text += pieces[pick(rng)];
  return text;
}

std::string first_group(const std::optional<agent_triage::Captures>& m) {
  if (!m) return "<none>";
  return std::to_string(m->begin) + ":" + std::string(m->group(1).value_or("<unset>"));
}

TEST(PatternForms, MakeVideoMatchesItsPlainForm) {
  const Pattern plain(R"((?i)\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b)");
  const auto& linear = rx(Rx::make_video);
  std::mt19937 rng(7);
  // The pieces aim at the edges of the pattern: "videos", "_" and "re" test word boundaries, and
  // "." breaks the run of words that may stand between the verb and "video". The fixed seed
  // repeats the same texts on each run with one standard library.
  const std::vector<std::string> pieces{"make", "Build", " ", "  ", "a", "video", "videos", "x", ".", "\n", "_", "re"};
  for (int i = 0; i < 4000; ++i) {
    const std::string text = random_text(rng, pieces, 1 + i % 14);
    ASSERT_EQ(linear.matches(text), plain.matches(text)) << text;
  }
  EXPECT_TRUE(linear.matches("make a cooking video"));
  EXPECT_FALSE(linear.matches("make a cooking. video"));
}

TEST(PatternForms, SayingMatchesItsPlainForm) {
  const Pattern plain(R"((?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))");
  const auto& committed = rx(Rx::saying);
  std::mt19937 rng(11);
  // "attendees" is here because the plain pattern has no word boundary after "at": "saying hi
  // attendees" captures just "hi", and the other form must do the same.
  const std::vector<std::string> pieces{"saying", "Saying", " ", "\n", "at", "from", "hi", "x", "attendees"};
  for (int i = 0; i < 4000; ++i) {
    const std::string text = random_text(rng, pieces, 1 + i % 12);
    ASSERT_EQ(first_group(committed.search(text)), first_group(plain.search(text))) << text;
  }
}

TEST(PatternForms, SkippingFormsFindTheSameFirstMatch) {
  const struct {
    Rx linear;
    const char* plain;
    std::vector<std::string> pieces;
  } forms[] = {
      {Rx::duration_unit, R"((?i)(\d+)\s*(?:minute|min|second|sec))", {"1", "23", " ", "min", "sec", "x", "\xD9\xA3"}},
      {Rx::then_separator,
       R"((?i)\s+then\s+|\s*,\s*then\s+|\s+and then\s+)",
       {" ", "  ", ",", "then", "and", "x", "\n"}},
      {Rx::and_separator, R"((?i)\s+and\s+)", {" ", "  ", "and", "AND", "x", "\n"}},
      {Rx::vision_1,
       R"((?i)remove all(?: the)? (.+?) (?:where|when|that|from))",
       {"remove all", " ", "the", "where", "x", "\n", "from"}},
      {Rx::vision_2, R"((?i)cut out(?: all)? (.+?) (?:from|in|where))", {"cut out", " ", "all", "in", "x", "\n"}},
      {Rx::vision_4,
       R"((?i)where (?:a )?(.+?) (?:was|appears|is present))",
       {"where", " ", "a", "was", "is present", "x", "\n"}},
  };
  // One generator serves all the forms in turn, so adding or moving a form changes the random
  // texts of those after it.
  std::mt19937 rng(17);
  for (const auto& form : forms) {
    const Pattern plain(form.plain);
    SCOPED_TRACE(form.plain);
    for (int i = 0; i < 3000; ++i) {
      const std::string text = random_text(rng, form.pieces, 1 + i % 12);
      // Comparing all matches, not just the first, also shows whether both forms resume at the
      // same place after a match.
      const auto a = rx(form.linear).search_all(text);
      const auto b = plain.search_all(text);
      // The sizes must agree before the loop below, which uses the indexes of a to read b.
      ASSERT_EQ(a.size(), b.size()) << text;
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].begin, b[k].begin) << text;
        ASSERT_EQ(a[k].end, b[k].end) << text;
        ASSERT_EQ(a[k].group(1), b[k].group(1)) << text;
      }
    }
  }
}

TEST(PatternForms, RestOfTextSearchesFindTheFirstMatch) {
  std::mt19937 rng(13);
  const std::vector<std::string> pieces{":", " ", "\n", "a", "for", "FOR", "\xC2\xA0", "b"};
  for (int i = 0; i < 4000; ++i) {
    const std::string text = random_text(rng, pieces, 1 + i % 12);
    // The helper must return what a direct search with the same pattern returns, in both offset
    // and group. Line breaks and the two-byte no-break space are among the pieces because they
    // affect where the rest of a text begins and ends.
    ASSERT_EQ(first_group(search_rest_of_text(Rx::colon_rest, text, 1)), first_group(rx(Rx::colon_rest).search(text)))
        << text;
    ASSERT_EQ(first_group(search_rest_of_text(Rx::for_rest, text, 3)), first_group(rx(Rx::for_rest).search(text)))
        << text;
  }
}

TEST(PatternForms, LongTextsStayLinear) {
  // Each of these once retried a scan over the rest of the text from every
  // verb, "saying" or colon; the answers are plain and come at once.
  std::string verbs;
  while (verbs.size() < (1u << 20)) verbs += "make some nice things ";
  // The text is just over a million bytes of verbs with no "video", so no early match can hide a
  // slow scan. Adding the word at the very end must still give a match.
  EXPECT_FALSE(rx(Rx::make_video).matches(verbs));
  EXPECT_TRUE(rx(Rx::make_video).matches(verbs + "video"));
  std::string sayings;
  while (sayings.size() < (1u << 20)) sayings += "saying words ";
  // The trailing blank matters: the pattern may also end at the end of the text, and without that
  // blank the last "words" would match there.
  EXPECT_FALSE(rx(Rx::saying).search(sayings));
  std::string colons;
  while (colons.size() < (1u << 20)) colons += "a:b ";
  // The line break before "end" keeps the many colons ahead of it from matching; in the next check
  // a colon on the last line does match.
  EXPECT_EQ(first_group(search_rest_of_text(Rx::colon_rest, colons + "\nend", 1)), "<none>");
  EXPECT_TRUE(search_rest_of_text(Rx::colon_rest, colons + "\nlast: line", 1));
  EXPECT_FALSE(rx(Rx::duration_unit).search(std::string(1u << 20, '7')));
  // A run of blanks with no "then" holds no separator, so the split gives back one part.
  EXPECT_EQ(rx(Rx::then_separator).split(std::string(1u << 20, ' ') + "x").size(), 1u);
  std::string wheres;
  while (wheres.size() < (1u << 20)) wheres += "where it goes ";
  EXPECT_FALSE(rx(Rx::vision_4).search(wheres));
  const std::string script = "script: " + std::string(1u << 20, 'w');
  const auto labelled = rx(Rx::labelled_script).search(script);
  ASSERT_TRUE(labelled);
  // The captured script must have its full length of 1,048,576 letters, without the label and the
  // blank after it.
  EXPECT_EQ(labelled->group(1)->size(), 1u << 20);
}

}  // namespace
}  // namespace zelvane::agent_repair
