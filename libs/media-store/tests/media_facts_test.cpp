// ffprobe's reports read as the media bin's facts.

#include "zelvane/media_store/media_facts.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zelvane::media_store {

// Feeds hand-written ffprobe JSON to media_facts_from_report and compares what comes back with
// whole expected facts or with the start of an error text. The rows differ in which stream wins,
// where the rate comes from and which values stay absent. facts() builds the expected side.
// PrintTo makes a mismatch readable, showing an absent size as 0 and an absent rate or duration as
// -1; it stands outside the unnamed namespace because GoogleTest finds it by argument-dependent
// lookup in the namespace of MediaFacts.
void PrintTo(const MediaFacts& f, std::ostream* os) {
  *os << f.kind << " " << f.width.value_or(0) << "x" << f.height.value_or(0) << " fps " << f.fps.value_or(-1) << " "
      << f.duration.value_or(-1) << " s, audio " << f.has_audio;
}

namespace {

MediaFacts facts(std::string kind, std::optional<std::uint32_t> w, std::optional<std::uint32_t> h,
                 std::optional<double> fps, std::optional<double> duration, bool audio) {
  // The values go in by position, so this list must follow the member order of MediaFacts; a
  // swapped width and height would still compile.
  return {std::move(kind), w, h, fps, duration, audio};
}

// ffprobe's reports, as facts or the refusal.
TEST(MediaFacts, ReportsBecomeFactsOfTheirFirstPictureOrSound) {
  struct Case {
    const char* name;
    std::string_view report;
    // Set means the report must be accepted, none that it must be refused; the loop picks its
    // branch by this.
    std::optional<MediaFacts> facts;
    std::string message;  // its start, when refused
  };
  // The rate 30000/1001 is expected as that quotient, about 29.97, since a rounded literal would
  // be another double. A rotation of -90 turns the coded 1920x1080 into 1080x1920, and a duration
  // of "0.000000" counts as absent, just as "N/A" does.
  const Case cases[] = {
      {"a clip with sound",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"30000/1001"},
                      {"codec_type":"audio"}],"format":{"duration":"10.010000"}})",
       facts("video", 1920, 1080, 30000.0 / 1001.0, 10.01, true), ""},
      {"a silent clip whose rate comes from its average",
       R"({"streams":[{"codec_type":"video","width":640,"height":360,"r_frame_rate":"0/0","avg_frame_rate":"25/1"}],
           "format":{"duration":"N/A"}})",
       facts("video", 640, 360, 25.0, std::nullopt, false), ""},
      {"a phone's portrait clip, coded on its side",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"30/1",
                       "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]}],
           "format":{"duration":"2"}})",
       facts("video", 1080, 1920, 30.0, 2.0, false), ""},
      {"a variable-rate clip whose nominal rate is its time base",
       R"({"streams":[{"codec_type":"video","width":640,"height":360,"r_frame_rate":"90000/1",
                       "avg_frame_rate":"30/1"}],"format":{"duration":"2"}})",
       facts("video", 640, 360, 30.0, 2.0, false), ""},
      {"a song with a cover picture",
       R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","width":600,"height":600,
                       "disposition":{"attached_pic":1}}],"format":{"duration":"180.5"}})",
       facts("audio", std::nullopt, std::nullopt, std::nullopt, 180.5, true), ""},
      {"a picture of no size beside a sound",
       R"({"streams":[{"codec_type":"video","width":0,"height":0},{"codec_type":"audio"}]})",
       facts("audio", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true), ""},
      {"a picture of no size before one with a size: the later one, as coded",
       R"({"streams":[{"codec_type":"video","width":0,"height":0},
                      {"codec_type":"video","width":320,"height":240,"r_frame_rate":"N/A","avg_frame_rate":"24/1"}],
           "format":{"duration":"0.000000"}})",
       facts("video", 320, 240, 24.0, std::nullopt, false), ""},
      {"a data file", R"({"streams":[{"codec_type":"data"}],"format":{"duration":"3"}})", std::nullopt,
       "notes.bin holds no video or audio stream"},
      {"no streams at all", R"({})", std::nullopt, "notes.bin holds no video or audio stream"},
      {"a report that is not JSON", "ffprobe", std::nullopt, "invalid ffprobe JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = media_facts_from_report(c.report, "notes.bin");
    if (c.facts) {
      // Stops the whole test, later rows included, because the next line dereferences the result.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.facts);
    } else {
      ASSERT_FALSE(got.has_value());
      // Only the start is compared, so the JSON row need not fix the parser's own words after the
      // prefix.
      EXPECT_TRUE(got.error().starts_with(c.message)) << got.error();
    }
  }
}

}  // namespace
}  // namespace zelvane::media_store
