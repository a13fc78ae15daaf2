#include "zelvane/desktop/store/media_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/media_decode/test_support.h"

namespace zelvane::desktop {

void PrintTo(const MediaFacts& f, std::ostream* os) {
  *os << f.kind << " " << f.width.value_or(0) << "x" << f.height.value_or(0) << " fps " << f.fps.value_or(-1) << " "
      << f.duration.value_or(-1) << " s, audio " << f.has_audio;
}

namespace {

namespace fs = std::filesystem;
using media_decode::test::run_ffmpeg_quietly;

MediaFacts facts(std::string kind, std::optional<std::uint32_t> w, std::optional<std::uint32_t> h,
                 std::optional<double> fps, std::optional<double> duration, bool audio) {
  return {std::move(kind), w, h, fps, duration, audio};
}

// ffprobe's reports, as facts or the refusal.
TEST(MediaFacts, ReportsBecomeFactsOfTheirFirstPictureOrSound) {
  struct Case {
    const char* name;
    std::string_view report;
    std::optional<MediaFacts> facts;
    std::string message;  // its start, when refused
  };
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
      {"a data file", R"({"streams":[{"codec_type":"data"}],"format":{"duration":"3"}})", std::nullopt,
       "notes.bin holds no video or audio stream"},
      {"no streams at all", R"({})", std::nullopt, "notes.bin holds no video or audio stream"},
      {"a report that is not JSON", "ffprobe", std::nullopt, "invalid ffprobe JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = media_facts_from_report(c.report, "notes.bin");
    if (c.facts) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.facts);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().starts_with(c.message)) << got.error();
    }
  }
}

// The command on real files: each kind's facts, and the refusals with the
// words that name the file.
class MediaFactsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = dir_.path();
    ok_ =
        run_ffmpeg_quietly({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-shortest", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                            "-preset", "ultrafast", (d / "clip.mp4").string()}) &&
        run_ffmpeg_quietly(
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.5", (d / "tone.wav").string()}) &&
        run_ffmpeg_quietly({"-f", "lavfi", "-i", "color=c=red:s=48x32", "-frames:v", "1", (d / "still.png").string()});
    base::test::write_file(d / "notes.mp4", "these are notes, not a film\n");
    base::test::write_file(d / "empty.mp4", "");
  }
  std::string answer(const fs::path& path) {
    const auto a = router_.call("probe_media", project_model::JsonValue{{"path", path.string()}});
    return a.text;
  }
  base::test::TempDir dir_;
  CommandRouter router_;
  bool ok_ = false;
};

TEST_F(MediaFactsFiles, EachKindIsAnsweredAndWhatIsNoMediaIsRefusedInWords) {
  if (!ok_) GTEST_SKIP() << "ffmpeg could not make the fixtures";
  const fs::path d = dir_.path();
  EXPECT_EQ(answer(d / "still.png"), R"({"kind":"image","width":48,"height":32,"hasAudio":false})");
  const std::string clip = answer(d / "clip.mp4");
  EXPECT_TRUE(clip.starts_with(R"({"kind":"video","width":320,"height":180,"fps":25.0,"duration":2.)")) << clip;
  EXPECT_TRUE(clip.ends_with(R"("hasAudio":true})")) << clip;
  EXPECT_EQ(answer(d / "tone.wav"), R"({"kind":"audio","duration":1.5,"hasAudio":true})");

  const std::string notes = answer(d / "notes.mp4");
  EXPECT_TRUE(notes.starts_with((d / "notes.mp4").string() + " is not a media file ffprobe can read: ")) << notes;
  EXPECT_GT(notes.size(), (d / "notes.mp4").string().size() + 40) << "ffprobe's reason is missing: " << notes;
  EXPECT_EQ(answer(d / "empty.mp4"), (d / "empty.mp4").string() + " is empty");
  EXPECT_EQ(answer(d / "gone.mp4"), "media file not found: " + (d / "gone.mp4").string());
  EXPECT_EQ(answer(d), "media file not found: " + d.string());
  base::test::write_file(d / "broken.png", "not a picture");
  EXPECT_TRUE(answer(d / "broken.png").starts_with("failed to load image " + (d / "broken.png").string() + ": "));
}

}  // namespace
}  // namespace zelvane::desktop
