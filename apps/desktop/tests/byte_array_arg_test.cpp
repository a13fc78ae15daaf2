/*
 * Checks how JSON arrays of numbers become bytes or floats, first by calling the text readers
 * directly and then through CommandContext, as a command would. The readers return either the
 * whole array or an error naming the offending value and the expected type. The context adds the
 * argument and command names in front of that error, and has its own texts for a missing key and
 * for a payload that is not JSON.
 */
#include "zelvane/desktop/router/byte_array_arg.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/command_router.h"

namespace zelvane::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteArrayText, ReadsOctetsAndRefusesEverythingElse) {
  struct Row {
    const char* text;
    std::expected<Bytes, std::string> want;
  };
  // One bad element refuses the whole array: "[1,-1]" gives an error, not a partial result. The
  // written form of a number counts too, so 1.0 is refused as floating point although its value is
  // whole.
  const Row rows[] = {
      {"[137, 80, 78, 71, 0, 255]", Bytes{137, 80, 78, 71, 0, 255}},
      {" [ ] ", Bytes{}},
      {"[256]", std::unexpected("invalid value: integer `256`, expected u8")},
      {"[1,-1]", std::unexpected("invalid value: integer `-1`, expected u8")},
      {"[1.5]", std::unexpected("invalid type: floating point `1.5`, expected u8")},
      {"[1.0]", std::unexpected("invalid type: floating point `1.0`, expected u8")},
      {R"(["7"])", std::unexpected("invalid type: string \"7\", expected u8")},
      {"[[1]]", std::unexpected("invalid type: sequence, expected u8")},
      {"[{}]", std::unexpected("invalid type: map, expected u8")},
      {"[null]", std::unexpected("invalid type: null, expected u8")},
      {"{\"0\":1}", std::unexpected("invalid type: map, expected a sequence")},
      {"null", std::unexpected("invalid type: null, expected a sequence")},
      {"\"AAEC\"", std::unexpected("invalid type: string \"AAEC\", expected a sequence")},
      {"18446744073709551615", std::unexpected("invalid type: integer `18446744073709551615`, expected a sequence")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Comparing two std::expected values covers both sides: success or failure must agree, and
    // then the bytes or the error text.
    EXPECT_EQ(read_byte_array_text(row.text), row.want);
  }
  // For broken JSON just the failure is pinned, not its wording.
  EXPECT_FALSE(read_byte_array_text("[1,").has_value());
}

TEST(FloatArrayText, ReadsEveryNumberKindAsAFloat) {
  const auto samples = read_float_array_text("[1, -2, 0.5, 18446744073709551615, 1e40]");
  ASSERT_TRUE(samples.has_value());
  // Out-of-range numbers are rounded, not refused: 2^64 - 1 becomes the nearest float, 2^64, and
  // 1e40 is above the largest float, about 3.4e38, so it becomes infinity.
  EXPECT_EQ(*samples, (std::vector<float>{1.0F, -2.0F, 0.5F, 1.8446744e19F, std::numeric_limits<float>::infinity()}));
  EXPECT_EQ(read_float_array_text("[0.5,[1]]").error(), "invalid type: sequence, expected f32");
  EXPECT_EQ(read_float_array_text("[true]").error(), "invalid type: boolean `true`, expected f32");
  EXPECT_EQ(read_float_array_text("null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_float_array_text("2.5").error(), "invalid type: floating point `2.5`, expected a sequence");
  EXPECT_FALSE(read_float_array_text("[1,").has_value());
}

TEST(ByteArrayText, AMebibyteOfNumbersRoundTrips) {
  Bytes want(1 << 20);
  // The pattern starts 7, 138, 13 (269 - 256). As 131 is odd, any 256 neighbouring elements hold
  // every byte value once, so numbers of one, two and three digits are all read.
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::string text = "[";
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(want[i]);
  }
  text += ']';
  EXPECT_EQ(read_byte_array_text(text).value(), want);
}

TEST(ByteArrayArg, ReadsTheArgumentsTextLastKeyWins) {
  CommandRouter router;
  // The repeated key has to be sent as text. The result must be 1, 2, 3 from the later entry,
  // neither the earlier 9s nor both joined.
  auto payload = JsonPayload::from_text(R"({"bytes":[9,9,9],"ext":"png","bytes":[1,2,3]})");
  ASSERT_TRUE(payload.has_value());
  CommandContext context(CommandMessage{"write_temp_media", std::move(*payload)}, router);
  EXPECT_EQ(context.bytes_arg("bytes").value(), (Bytes{1, 2, 3}));
  EXPECT_EQ(context.bytes_arg("ext").error(),
            "invalid args `ext` for command `write_temp_media`: invalid type: string \"png\", expected a sequence");
  CommandContext without(CommandMessage{"write_temp_media", *JsonPayload::from_text(R"({"ext":"png"})")}, router);
  EXPECT_EQ(without.bytes_arg("bytes").error(),
            "invalid args `bytes` for command `write_temp_media`: command write_temp_media missing required key bytes");

  // A raw body has no keys to look up, so asking for one gives a different text from a JSON
  // payload that lacks the key.
  CommandContext raw(CommandMessage{"write_temp_media", RawBody{{1}}}, router);
  EXPECT_EQ(raw.bytes_arg("bytes").error(),
            "invalid args `bytes` for command `write_temp_media`: command write_temp_media expected a value for key "
            "bytes but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace zelvane::desktop
