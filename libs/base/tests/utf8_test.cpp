#include "zelvane/base/utf8.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

#define R "\xEF\xBF\xBD"

// Byte sequences that are not well-formed UTF-8, with what each function makes
// of them. Several would decode to a white space scalar if the checks they
// break were skipped.
struct Malformed {
  std::string_view bytes;
  std::string_view error;
  std::string_view each_byte;
  std::string_view maximal_subpart;
};
constexpr Malformed kMalformed[] = {
    // continuation byte without a lead
    {"\x80", "invalid utf-8 sequence of 1 bytes from index 0", R, R},
    // bad second byte: not U+2000
    {"\xE2@\x80", "invalid utf-8 sequence of 1 bytes from index 0", R "@" R, R "@" R},
    // U+2000 and U+3000 cut short
    {"\xE2\x80", "incomplete utf-8 byte sequence from index 0", R R, R},
    {"\xE3\x80", "incomplete utf-8 byte sequence from index 0", R R, R},
    // four-byte form cut short, at the end and before more text
    {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0", R R R, R},
    {"\xF0\x9F\x98!", "invalid utf-8 sequence of 3 bytes from index 0", R R R "!", R "!"},
    {"\xF0\x9F!", "invalid utf-8 sequence of 2 bytes from index 0", R R "!", R "!"},
    // overlong U+0020 in two and in three bytes
    {"\xC0\xA0", "invalid utf-8 sequence of 1 bytes from index 0", R R, R R},
    {"\xE0\x80\xA0", "invalid utf-8 sequence of 1 bytes from index 0", R R R, R R R},
    // a second byte that cannot follow its lead, at the end: not incomplete
    {"a\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 1", "a" R R, "a" R R},
    {"\xF0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", R R R, R R R},
    // lead byte at the end
    {"\xC2", "incomplete utf-8 byte sequence from index 0", R, R},
    {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2", "ok" R R, "ok" R},
    // surrogate U+D800
    {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", R R R, R R R},
    // above U+10FFFF
    {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", R R R R, R R R R},
    {"\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0", R R, R R},
    // five-byte lead
    {"\xF8\x88\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", R R R R, R R R R},
    {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0", R, R},
};

TEST(Utf8, MalformedInputThroughEveryFunction) {
  for (const Malformed& row : kMalformed) {
    const std::string b(row.bytes);
    SCOPED_TRACE(::testing::PrintToString(b));
    EXPECT_FALSE(is_valid_utf8(b));
    // The first byte that is not ASCII starts the fault.
    const std::size_t at = static_cast<std::size_t>(
        std::find_if(b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) - b.begin());
    EXPECT_EQ(decode_utf8(b, at).length, 0u);
    EXPECT_EQ(utf8_length(b, at), 0u);
    EXPECT_EQ(utf8_error(b), std::string(row.error));
    EXPECT_EQ(lossy_utf8(b, Utf8Replacement::each_byte), row.each_byte);
    EXPECT_EQ(lossy_utf8(b, Utf8Replacement::maximal_subpart), row.maximal_subpart);
    // Whatever the policy, the result is well-formed and stays as it is.
    for (const auto policy : {Utf8Replacement::each_byte, Utf8Replacement::maximal_subpart}) {
      const std::string lossy = lossy_utf8(b, policy);
      EXPECT_TRUE(is_valid_utf8(lossy));
      EXPECT_FALSE(utf8_error(lossy));
      EXPECT_EQ(lossy_utf8(lossy, policy), lossy);
    }
    // A malformed byte is text: trimming stops at it, splitting keeps it.
    EXPECT_EQ(trim_white_space(" " + b + "\u3000"), b);
    EXPECT_EQ(trim_white_space(b + "x" + b), b + "x" + b);
    EXPECT_EQ(trim_white_space("\u2000" + b + "\t"), b);
    const std::string text = "a" + b + "b \u2000c";
    const std::vector<std::string_view> pieces{std::string_view(text).substr(0, b.size() + 2), "c"};
    EXPECT_EQ(split_white_space(text), pieces);
  }
}

TEST(Utf8, WellFormedScalarsAtTheBoundaries) {
  const struct {
    std::string_view text;
    char32_t value;
  } rows[] = {
      {"\x00", 0},        {"\x7F", 0x7F},     {"\u0080", 0x80},   {"\u07FF", 0x7FF},       {"\u0800", 0x800},
      {"\uD7FF", 0xD7FF}, {"\uE000", 0xE000}, {"\uFFFF", 0xFFFF}, {"\U00010000", 0x10000}, {"\U0010FFFF", 0x10FFFF},
  };
  for (const auto& row : rows) {
    const std::string text = row.value == 0 ? std::string(1, '\0') : std::string(row.text);
    SCOPED_TRACE(::testing::PrintToString(text));
    const Utf8Scalar scalar = decode_utf8(text, 0);
    EXPECT_EQ(scalar.value, row.value);
    EXPECT_EQ(scalar.length, text.size());
    std::string encoded;
    append_utf8(encoded, row.value);
    EXPECT_EQ(encoded, text);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_FALSE(utf8_error(text));
    EXPECT_EQ(lossy_utf8(text, Utf8Replacement::each_byte), text);
    EXPECT_EQ(lossy_utf8(text, Utf8Replacement::maximal_subpart), text);
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(utf8_error(""));
  EXPECT_EQ(lossy_utf8("", Utf8Replacement::maximal_subpart), "");
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  constexpr char32_t kSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                                 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  constexpr char32_t kNotSpace[] = {0x00, 0x08, 0x0E, 0x1F, 'a', 0x200B, 0x180E, 0xFEFF, 0xFFFD, 0x10FFFF, 0x110000};
  for (const char32_t c : kSpace) EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (const char32_t c : kNotSpace) EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, TrimAndSplit) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\u3000\u2028x\u00a0\u0085"), "x");
  EXPECT_EQ(trim_white_space("\u200b x"), "\u200b x");  // zero-width space is no white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
  // A continuation byte before a white space scalar does not join it.
  EXPECT_EQ(trim_white_space("x\x80\u3000"), "x\x80");
  EXPECT_EQ(split_white_space("\t a\u00a0\u3000bc  d\n"), (std::vector<std::string_view>{"a", "bc", "d"}));
  EXPECT_TRUE(split_white_space(" \u2028 ").empty());
  EXPECT_TRUE(split_white_space("").empty());
}

#undef R

}  // namespace
}  // namespace zelvane::base
