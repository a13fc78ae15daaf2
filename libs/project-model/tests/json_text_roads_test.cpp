// What every road from JSON text to records shares: nothing but blanks
// after the value.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using namespace std::string_literals;

std::string outcome_of(const auto& result) { return result ? std::string("ok") : result.error(); }

// Each reader of JSON text in this library, as "ok" or its message.
struct TextReader {
  const char* name;
  std::string (*read)(std::string_view);
};
const TextReader kReaders[] = {
    {"parse_json_text", [](std::string_view t) { return outcome_of(parse_json_text(t)); }},
    {"BufferedValue::parse_text", [](std::string_view t) { return outcome_of(BufferedValue::parse_text(t)); }},
    {"JsonTape::build", [](std::string_view t) { return outcome_of(JsonTape::build(t)); }},
};

TEST(TextAfterTheValue, EveryReaderRefusesItANulByteIncluded) {
  struct Row {
    std::string text;
    const char* message;  // nullptr: read
  };
  const Row rows[] = {
      {"[1]\0"s,
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal; last read: '1]<U+0000>'; expected end of input"},
      {"[1]\0junk"s,
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal; last read: '1]<U+0000>'; expected end of input"},
      {"[1]  \0"s,
       "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - invalid "
       "literal; last read: '1]  <U+0000>'; expected end of input"},
      {"{\"a\":1}\n\0\0"s,
       "[json.exception.parse_error.101] parse error at line 2, column 1: syntax error while parsing value - invalid "
       "literal; last read: '1}<U+000A><U+0000>'; expected end of input"},
      {"\"{\"\0\0\0\ttp"s,
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal; last read: '\"{\"<U+0000>'; expected end of input"},
      // Other text after the value, in the words the NUL's message follows.
      {"[1]junk",
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal; last read: '1]j'; expected end of input"},
      {"[1] \x01",
       "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error while parsing value - invalid "
       "literal; last read: '1] <U+0001>'; expected end of input"},
      {"[1] 2",
       "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error while parsing value - "
       "unexpected number literal; expected end of input"},
      // A NUL the value holds is text of the value, not after it.
      {R"(["\u0000"] )", nullptr},
      {"[1] \t\r\n", nullptr},
  };
  for (const auto& reader : kReaders) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(reader.name) + " on " + ::testing::PrintToString(row.text));
      EXPECT_EQ(reader.read(row.text), row.message ? row.message : "ok");
    }
  }
}

// Readers of records from text give the same refusal, some with their own words for it.
TEST(TextAfterTheValue, RecordReadersRefuseItToo) {
  const std::string project = testing::slurp(std::string(ZELVANE_TEST_DATA) + "/baselines/project.json");
  ASSERT_FALSE(project.empty());
  ASSERT_TRUE(project_from_json_text(project).has_value());
  for (const std::string& tail : {"\0"s, "\0}"s, "  \0"s, " x"s}) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    const auto read = project_from_json_text(project + tail);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), parse_json_text(project + tail).error());
    EXPECT_TRUE(read.error().ends_with("; expected end of input")) << read.error();
  }

  struct Row {
    std::string text;
    const char* message;
  };
  const Row fps_rows[] = {
      {"[30, 1]\0"s, "trailing characters at line 1 column 7"},
      {"[30, 1]\0x"s, "trailing characters at line 1 column 7"},
      {"[30, 1]  \0"s, "trailing characters at line 1 column 9"},
      {"[30, 1] x", "trailing characters at line 1 column 8"},
      // Inside the record a value ends at a NUL no more than at other text.
      {"[30\0, 1]"s,
       "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid "
       "literal; last read: '30<U+0000>'; expected end of input at line 1 column 4"},
      {"[30x, 1]",
       "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid "
       "literal; last read: '30x'; expected end of input at line 1 column 4"},
  };
  for (const auto& row : fps_rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    EXPECT_EQ(outcome_of(frame_rate_from_json(row.text)), row.message);
  }
}

}  // namespace
}  // namespace zelvane::project_model
