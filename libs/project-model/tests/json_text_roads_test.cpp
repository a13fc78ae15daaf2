// What every road from JSON text to records and back shares: nothing but
// blanks after the value, and floats kept to the bit, subnormals included,
// whatever the thread's subnormal mode.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/base/subnormal_mode.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_text.h"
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

// Subnormals, the smallest normal and its neighbours, and texts that
// underflow: the value read (to the bit) and the text written back.
struct FloatRow {
  const char* text;
  std::uint64_t bits;
  const char* written;
};
constexpr FloatRow kFloatRows[] = {
    {"5e-324", 0x0000000000000001, "5e-324"},
    {"-5e-324", 0x8000000000000001, "-5e-324"},
    {"2.4703282292062328e-324", 0x0000000000000001, "5e-324"},
    {"1e-310", 0x000012688b70e62b, "1e-310"},
    {"2.2250738585072009e-308", 0x000fffffffffffff, "2.225073858507201e-308"},
    {"2.2250738585072014e-308", 0x0010000000000000, "2.2250738585072014e-308"},
    {"2.225073858507202e-308", 0x0010000000000001, "2.225073858507202e-308"},
    {"2e-324", 0x0000000000000000, "0.0"},
    {"-1e-400", 0x8000000000000000, "-0.0"},
};

std::string with_zoom(std::string project, std::string_view text) {
  const std::string_view kZoom = "\"zoomLevel\":2.0";
  const auto at = project.find(kZoom);
  EXPECT_NE(at, std::string::npos);
  return project.replace(at, kZoom.size(), "\"zoomLevel\":" + std::string(text));
}

std::uint64_t zoom_bits(const Project& project) {
  return project.timeline_view_state ? std::bit_cast<std::uint64_t>(project.timeline_view_state->zoom_level) : 0xdead;
}

// The desktop program runs with the subnormal modes on (a library it loads
// turns them on), its tests too; every road is tried in both modes.
TEST(SubnormalFloats, KeptToTheBitOnEveryRoadInEitherMode) {
  const std::string baseline = testing::slurp(std::string(ZELVANE_TEST_DATA) + "/baselines/project.json");
  ASSERT_FALSE(baseline.empty());
  for (const bool flush : {false, true}) {
    const base::SubnormalModeScope mode(flush);
    for (const auto& row : kFloatRows) {
      SCOPED_TRACE(std::string(row.text) + (flush ? " (flushing)" : ""));
      const std::string written_zoom = "\"zoomLevel\":" + std::string(row.written) + "}";

      // The project reader, from the text and from its parsed value.
      const std::string text = with_zoom(baseline, row.text);
      const auto from_text = project_from_json_text(text);
      ASSERT_TRUE(from_text.has_value()) << from_text.error();
      EXPECT_EQ(zoom_bits(*from_text), row.bits);
      EXPECT_NE(project_to_json_text(*from_text).find(written_zoom), std::string::npos);
      const auto parsed = parse_json_text(text);
      ASSERT_TRUE(parsed.has_value());
      const auto from_value = project_from_value_ref(*parsed);
      ASSERT_TRUE(from_value.has_value()) << from_value.error();
      EXPECT_EQ(zoom_bits(*from_value), row.bits);
      EXPECT_NE(write_json_text(project_to_value(*from_value)).find(written_zoom), std::string::npos);

      // The edit road's index: moved onto its compact text, then read.
      auto tape = JsonTape::build(text);
      ASSERT_TRUE(tape.has_value());
      std::string compact;
      tape->rebase_on_canonical_text(JsonTape::root(), compact);
      EXPECT_EQ(compact, write_json_text(*parsed));
      EXPECT_NE(compact.find(written_zoom), std::string::npos);
      const auto from_tape = project_from_tape(*tape);
      ASSERT_TRUE(from_tape.has_value()) << from_tape.error();
      EXPECT_EQ(zoom_bits(*from_tape), row.bits);

      // Buffered content.
      const auto buffered = BufferedValue::parse_text(row.text);
      ASSERT_TRUE(buffered.has_value());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(buffered->as_float()), row.bits);
      EXPECT_EQ(write_json_text(buffered->to_json()), row.written);

      // The command readers: a float member, and a float where an integer belongs.
      const auto speed = editor_command_from_value(testing::json(
          R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":)" + std::string(row.text) + "}}"));
      ASSERT_TRUE(speed.has_value()) << speed.error();
      EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<ChangeSpeedParams>(speed->payload).speed), row.bits);
      EXPECT_EQ(editor_command_to_json_text(*speed),
                R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":)" +
                    std::string(row.written) + "}}");
      const auto slip = editor_command_from_value(
          testing::json(R"({"type":"slipClip","payload":{"trackId":"t","elementId":"e","offsetTicks":)" +
                        std::string(row.text) + "}}"));
      ASSERT_FALSE(slip.has_value());
      EXPECT_EQ(slip.error(), "invalid type: floating point `" + std::string(row.written) + "`, expected i64");
    }
  }
}

// A subnormal and zero are two values, also where the mode says otherwise.
TEST(SubnormalFloats, StrictEqualTellsThemFromZero) {
  const base::SubnormalModeScope flush(true);
  const auto p = [](const char* t) { return *parse_json_text(t); };
  EXPECT_FALSE(strict_equal(p("5e-324"), p("0.0")));
  EXPECT_FALSE(strict_equal(p("[-5e-324]"), p("[-0.0]")));
  EXPECT_FALSE(strict_equal(p("1e-310"), p("2.2250738585072009e-308")));
  EXPECT_TRUE(strict_equal(p("0.0"), p("-0.0")));
  EXPECT_TRUE(strict_equal(p("1e-310"), p("1.0e-310")));
}

}  // namespace
}  // namespace zelvane::project_model
