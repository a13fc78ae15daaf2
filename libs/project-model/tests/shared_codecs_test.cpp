// The shared codecs of text_map_codec.h that carry behaviour of their own:
// a map of any value codec and the byte list.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "read_case.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::project_model {
namespace {

// Parses `text`, runs the codec `C` over a default-constructed T and hands back either the record
// or the message the codec left in `ctx.error`. On failure the partly filled `out` is dropped, so
// a test sees a whole value or an error, not both.
template <class T, class C>
std::expected<T, std::string> read_through(std::string_view text) {
  const JsonValue value = testing::json(text);
  ReadContext ctx;
  T out{};
  if (!C::read(out, JsonView(value), ctx)) return std::unexpected(ctx.error);
  return out;
}

TEST(SharedCodecs, MapOfNumbersReadsEachValueThroughItsCodec) {
  using Gains = std::map<std::string, float>;
  using GainsCodec = MapCodec<Gains>;
  // "vocals" occurs twice and the later 0.25 replaces 0.5. The integers 2 and -1 are accepted as
  // floats. All four numbers are exact in binary, so the comparison below needs no tolerance.
  auto gains = read_through<Gains, GainsCodec>(R"({"vocals": 0.5, "drums": 2, "bass": -1, "vocals": 0.25})");
  ASSERT_TRUE(gains) << gains.error();
  EXPECT_EQ(*gains, (Gains{{"bass", -1.0f}, {"drums", 2.0f}, {"vocals", 0.25f}}));  // the later key wins

  std::string text;
  GainsCodec::write_text(*gains, text);
  // Keys come out in the order of std::map, not of the input, and whole floats keep their ".0".
  EXPECT_EQ(text, R"({"bass":-1.0,"drums":2.0,"vocals":0.25})");

  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // In the last case "drums" is good and "bass" is not: one bad value fails the whole map.
  for (const Case& c : {Case{R"([1, 2])", "invalid type: sequence, expected a map"},
                        Case{R"(null)", "invalid type: null, expected a map"},
                        Case{R"({"drums": 1, "bass": "loud"})", "invalid type: string \"loud\", expected f32"}}) {
    SCOPED_TRACE(c.text);
    auto read = read_through<Gains, GainsCodec>(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(SharedCodecs, ByteListTakesIntegersFromZeroTo255) {
  auto bytes = read_through<std::vector<std::uint8_t>, ByteListCodec>("[0, 1, 254, 255]");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 1, 254, 255}));
  std::string text;
  ByteListCodec::write_text(*bytes, text);
  EXPECT_EQ(text, "[0,1,254,255]");

  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // An integer outside 0..255 is an invalid value, while any other kind of JSON is an invalid
  // type. In `[0, -1]` the good first entry does not save the list.
  for (const Case& c :
       {Case{"[256]", "invalid value: integer `256`, expected u8"},
        Case{"[0, -1]", "invalid value: integer `-1`, expected u8"},
        Case{"[1.5]", "invalid type: floating point `1.5`, expected u8"},
        Case{"[null]", "invalid type: null, expected u8"}, Case{"{}", "invalid type: map, expected a sequence"}}) {
    SCOPED_TRACE(c.text);
    auto read = read_through<std::vector<std::uint8_t>, ByteListCodec>(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

}  // namespace
}  // namespace zelvane::project_model
