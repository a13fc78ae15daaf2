/*
 * Checks how JSON text becomes a value and when two values count as the same. Literals go through
 * parse_json_text, and the tests then look at the number kind, the refusal or the text of the
 * error. The functions that shorten long tokens are also called directly, and strict_equal is
 * tried on parsed values and on values built in code, which match parsed ones once
 * normalize_integer_kinds has run.
 */
#include "zelvane/project_model/json_value.h"

#include <string>

#include <gtest/gtest.h>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/messages.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {
namespace {

TEST(ParseJsonText, KeepsNumberKindsAndLastRepeatedKey) {
  auto v = parse_json_text(R"({"a": 1, "b": -1, "c": 1.0, "a": 2})");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_TRUE((*v)["a"].is_number_unsigned());
  EXPECT_EQ((*v)["a"].get<unsigned>(), 2u);
  // is_number_integer is true for unsigned numbers too, so the second half is what shows that -1
  // is held as signed.
  EXPECT_TRUE((*v)["b"].is_number_integer() && !(*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["c"].is_number_float());
}

TEST(ParseJsonText, RefusesDeepNestingAndBadText) {
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse_json_text(ok).has_value());
  // One level past the limit. The brackets balance, so depth is the sole reason for the refusal.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  auto r = parse_json_text(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
  std::string hostile(1'000'000, '[');
  EXPECT_FALSE(parse_json_text(hostile).has_value());
  EXPECT_FALSE(parse_json_text("{").has_value());
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string in_string = "[\"\\\"" + std::string(200, '[') + "\"]";
  auto s = parse_json_text(in_string);
  ASSERT_TRUE(s.has_value()) << s.error();
  // 201 is the unescaped quote plus the 200 brackets; the backslash is not in the value.
  EXPECT_EQ((*s)[0].get<std::string>().size(), 201u);
}

TEST(ParseJsonText, AMessageQuotesAShortPrefixOfALongToken) {
  const std::string endless_string = "{\"text\": \"" + std::string(1 << 20, 'a');
  const std::string long_number = "[1" + std::string(1 << 20, '5') + "e]";
  const std::string nul_after = "\"" + std::string(1 << 20, 'b') + "\"" + std::string(1, '\0');
  // One byte short of the limit because the token's first byte, the opening quote or the digit 1,
  // uses up one of the quoted bytes.
  const std::string prefix_a = std::string(kQuotedTokenBytes - 1, 'a');
  struct Row {
    const std::string& text;
    std::string expected_tail;
  } rows[] = {
      {endless_string, "invalid string: missing closing quote; last read: '\"" + prefix_a + "...'"},
      {long_number, "invalid number; expected '+', '-', or digit after exponent; last read: '1" +
                        std::string(kQuotedTokenBytes - 1, '5') + "...'"},
  };
  for (const auto& row : rows) {
    for (const auto& message : {parse_json_text(row.text).error(), BufferedValue::parse_text(row.text).error()}) {
      EXPECT_LT(message.size(), 320u);
      EXPECT_TRUE(message.ends_with(row.expected_tail)) << message;
    }
  }
  // What follows the token stays whole.
  const auto nul = parse_json_text(nul_after);
  ASSERT_FALSE(nul);
  EXPECT_LT(nul.error().size(), 320u);
  EXPECT_TRUE(nul.error().ends_with("...'; expected end of input")) << nul.error();
  EXPECT_EQ(parse_error_text("no token here"), "no token here");
}

TEST(Messages, LongTokensAreCutOnACharacterBoundary) {
  // A token of exactly the limit is not cut and gets no dots.
  EXPECT_EQ(cut_token(std::string(kQuotedTokenBytes, 'x')), std::string(kQuotedTokenBytes, 'x'));
  // A two-byte character across the cut is left out whole.
  EXPECT_EQ(cut_token(std::string(kQuotedTokenBytes - 1, 'x') + "\u00e9tail"),
            std::string(kQuotedTokenBytes - 1, 'x') + "...");
  EXPECT_EQ(found_string(std::string(1000, 'q')), "string \"" + std::string(kQuotedTokenBytes, 'q') + "...\"");
  const std::string_view choices[] = {"a", "b"};
  EXPECT_EQ(unknown_variant_message(std::string(1000, 'w'), choices),
            "unknown variant `" + std::string(kQuotedTokenBytes, 'w') + "...`, expected `a` or `b`");
}

TEST(StrictEqual, SeparatesNumberKinds) {
  const auto p = [](const char* t) { return *parse_json_text(t); };
  EXPECT_TRUE(strict_equal(p(R"({"a":[1,2.5,null]})"), p(R"({"a":[1,2.5,null]})")));
  EXPECT_FALSE(strict_equal(p("1"), p("1.0")));
  EXPECT_FALSE(strict_equal(p("[1]"), p("[1.0]")));
  // The literal 5 in the initializer is an int, so it is stored as signed and differs in kind from
  // the parsed 5.
  EXPECT_FALSE(strict_equal(p(R"({"a":5})"), JsonValue{{"a", 5}}));  // signed 5 vs parsed unsigned 5
  EXPECT_FALSE(strict_equal(p(R"({"a":1})"), p(R"({"b":1})")));
}

TEST(StrictEqual, BuiltValuesMatchParsedOnesOnceNormalized) {
  const auto p = [](const char* t) { return *parse_json_text(t); };
  JsonValue built = {{"a", 5}, {"b", {-3, 0, 2.0}}};
  EXPECT_FALSE(strict_equal(built, p(R"({"a":5,"b":[-3,0,2.0]})")));
  // Turns the signed 5 and 0 into unsigned, also inside the array; -3 stays signed and 2.0 stays a
  // float, which is what the parser yields.
  normalize_integer_kinds(built);
  EXPECT_TRUE(strict_equal(built, p(R"({"a":5,"b":[-3,0,2.0]})")));
  EXPECT_TRUE(json_integer(7).is_number_unsigned());
  EXPECT_TRUE(json_integer(-7).is_number_integer() && !json_integer(-7).is_number_unsigned());
}

}  // namespace
}  // namespace zelvane::project_model
