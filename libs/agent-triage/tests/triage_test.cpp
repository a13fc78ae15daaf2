/*
 * Pins the choice of chat mode: which rule wins when several fit, where the byte limits fall, and
 * the exact JSON words of each mode. The shared pattern table is also built in full, since
 * ordinary use compiles a pattern only when a message reaches it.
 */
#include "zelvane/agent_triage/triage.h"

#include <gtest/gtest.h>

namespace zelvane::agent_triage {
namespace {

constexpr auto S = ChatMode::LocalSocial;
constexpr auto H = ChatMode::LocalHelp;
constexpr auto C = ChatMode::Chat;
constexpr auto E = ChatMode::Execute;

TEST(Triage, RulesInOrder) {
  // One byte past the longest keyword-free text that still counts as chat; the row cut to 120
  // bytes shows the other side.
  const std::string long_chat(121, 'a');
  // Several rows fix precedence or a substring effect: "Hello there, can you cut this" is a
  // greeting before its keyword counts, and "please execute the plan" runs because "execute"
  // contains "cut". "the address" stays chat, as the keyword "add " ends in a space.
  const struct {
    std::string text;
    bool chip;
    ChatMode mode;
  } cases[] = {
      {"", true, E},
      {"  Clip the best 5 hooks from this video\n", false, E},
      {"clip the best 5 hooks from this video", false, C},
      {"", false, C},
      {" \n ", false, C},
      {"hi", false, S},
      {"Hey!", false, S},
      {"good morning", false, S},
      {"whats up", false, S},
      {"sup", false, S},
      {"Hello there, can you cut this", false, S},
      {"hi there, trim the first clip", false, S},
      {"thanks!!", false, S},
      {"Thank you.", false, S},
      {"ty", false, S},
      {"thank you so much", false, C},
      {"What can you do?", false, H},
      {"how to add captions", false, H},
      {"how do I trim a clip?", false, H},
      {"what do you mean?", false, C},
      {"what do you mean by trim?", false, E},
      {"I am so confused " + std::string(190, 'z'), false, C},
      {"is this good?", false, C},
      {"can you fade this?", false, E},
      {"could you build a video?", false, C},
      {"please execute the plan", false, E},
      {"build a video about rivers", false, E},
      {"make me a video about rivers", false, E},
      {"the address", false, C},
      {"let me add", false, C},
      {long_chat, false, E},
      {long_chat.substr(0, 120), false, C},
      {"\xC2\xA0hi\xE3\x80\x80", false, S},  // White_Space trims
      {"HI THERE, TRIM", false, S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(classify_mode(c.text, c.chip), c.mode);
  }
}

TEST(Triage, LengthsAreBytesOfTheTrimmedText) {
  // 60 two-byte letters: 120 bytes, Chat; one more letter reaches 122 bytes.
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(classify_mode(accented, false), C);
  EXPECT_EQ(classify_mode(accented + "\xC3\xA9", false), E);
  // A short question is at most 64 bytes.
  EXPECT_EQ(classify_mode(std::string(63, 'a') + "?", false), C);
  // At 121 bytes the text is too long for the short-question rule and no longer under the chat
  // limit, so the question mark changes nothing.
  EXPECT_EQ(classify_mode(std::string(120, 'a') + "?", false), E);
}

TEST(Triage, AnswerWordsInKeyOrder) {
  EXPECT_EQ(chat_mode_result_json(E), R"({"mode":"execute","contextMode":"execute","intent":"edit"})");
  EXPECT_EQ(chat_mode_result_json(C), R"({"mode":"chat","contextMode":"chat","intent":"chat"})");
  EXPECT_EQ(chat_mode_result_json(S), R"({"mode":"local_social","contextMode":"chat","intent":"chat"})");
  EXPECT_EQ(chat_mode_result_json(H), R"({"mode":"local_help","contextMode":"chat","intent":"chat"})");
}

TEST(Triage, EveryPatternCompiles) {
  const auto& table = triage_patterns();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table.source(i)));
    (void)table[i];
  }
  // The table is static and shared with the other tests, so the count is compared only after each
  // index has been used.
  EXPECT_EQ(table.compiled_count(), table.size());
}

}  // namespace
}  // namespace zelvane::agent_triage
