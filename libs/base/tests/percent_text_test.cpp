/*
 * Checks that percent_decode turns a % followed by two hex digits into one byte and copies
 * everything else, + and broken escapes included.
 */
#include "zelvane/base/percent_text.h"

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

TEST(PercentDecode, EscapesBecomeBytesAndTheRestPassesThrough) {
  struct Row {
    std::string_view text;
    std::string_view decoded;
  };
  const Row rows[] = {
      {"a%20b", "a b"}, {"caf%C3%a9", "caf\xC3\xA9"},       {"%zz%4", "%zz%4"}, {"100%", "100%"},
      {"%%41", "%A"},   {"%00", std::string_view("\0", 1)}, {"+", "+"},         {"", ""},
  };
  // In "%%41" the first % is copied and the second still starts an escape.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(percent_decode(row.text), row.decoded);
  }
}

}  // namespace
}  // namespace zelvane::base
