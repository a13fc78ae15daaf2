/*
 * Pins the exact wording of numbers, found values, choice lists and compact JSON as they appear in
 * messages and output. Values are parsed from literals or built directly and then compared with
 * whole strings, so a changed space or backtick fails. The locale test changes state of the whole
 * process and puts it back at its end.
 */
#include "zelvane/project_model/number_text.h"

#include <clocale>
#include <limits>

#include <gtest/gtest.h>

#include "read_case.h"

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/messages.h"

namespace zelvane::project_model {
namespace {

TEST(JsonText, NumbersIgnoreCommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string the pointer refers to.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  // EXPECT and not ASSERT, so a failure still reaches the line that restores the locale.
  EXPECT_EQ(write_json_text(testing::json("[0.25,-3]")), "[0.25,-3]");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumberText, FoundNaming) {
  EXPECT_EQ(describe_found(JsonValue()), "null");
  EXPECT_EQ(describe_found(JsonValue(true)), "boolean `true`");
  EXPECT_EQ(describe_found(testing::json("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(describe_found(testing::json("-5")), "integer `-5`");
  EXPECT_EQ(describe_found(testing::json("3.0")), "floating point `3.0`");
  // One more than the largest u64, so it parses as a float and is named as one.
  EXPECT_EQ(describe_found(testing::json("18446744073709551616")), "floating point `1.8446744073709552e+19`");
  EXPECT_EQ(describe_found(testing::json("[]")), "sequence");
  EXPECT_EQ(describe_found(testing::json("{}")), "map");
  EXPECT_EQ(describe_found(JsonValue("clip")), "string \"clip\"");
}

TEST(NumberText, MessageStringEscapes) {
  EXPECT_EQ(quote_message_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The length is given because the string would otherwise end before its NUL.
  EXPECT_EQ(quote_message_string(std::string("\n\r\t\0", 4)), "\"\\n\\r\\t\\0\"");
  EXPECT_EQ(quote_message_string("\x01\x1f\x7f"), "\"\\u{1}\\u{1f}\\u{7f}\"");
  // These two bytes are U+0085, a control character, so it is escaped by code point; the printable
  // two-byte character below stays as it is.
  EXPECT_EQ(quote_message_string("\xc2\x85"), "\"\\u{85}\"");
  EXPECT_EQ(quote_message_string("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

TEST(NumberText, Choices) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(choices_text(one), "`a`");
  EXPECT_EQ(choices_text(two), "`a` or `b`");
  EXPECT_EQ(choices_text(three), "one of `a`, `b`, `c`");
  EXPECT_EQ(struct_with_elements("variant Background::Blur", 1), "struct variant Background::Blur with 1 element");
  EXPECT_EQ(elements_in_sequence(3), "3 elements in sequence");
}

TEST(JsonText, CompactSortedKindsKept) {
  auto v = testing::json(R"({"b":1,"a":[2.5,null,-1,"x\n\u0001"],"c":{"z":true,"y":1e300}})");
  // Keys come out in byte order at both levels, while 2.5, null and -1 keep their kinds; 1e300
  // gains a plus sign.
  EXPECT_EQ(write_json_text(v), R"({"a":[2.5,null,-1,"x\n\u0001"],"b":1,"c":{"y":1e+300,"z":true}})");
  JsonValue nan = std::numeric_limits<double>::quiet_NaN();
  // JSON has no NaN, so it is written as null.
  EXPECT_EQ(write_json_text(nan), "null");
  EXPECT_EQ(write_json_text(JsonValue(2.0)), "2.0");
  EXPECT_EQ(write_json_text(testing::json("18446744073709551615")), "18446744073709551615");
}

}  // namespace
}  // namespace zelvane::project_model
