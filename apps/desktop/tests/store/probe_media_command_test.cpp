// The probe_media command on files ffmpeg makes: each kind, and what is no
// media refused in words.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/media_decode/test_support.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using media_decode::test::run_ffmpeg_quietly;

// Asks the router's probe_media command about media that ffmpeg makes in a temporary folder, and
// about files that are no media. SetUp builds a clip, a tone and a still picture; the && chain
// stops at the first failure and leaves the result in ok_. A test must look at ok_ before using
// those files, and skips when it is false.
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
  // The text holds the JSON facts on success and the message on refusal, so one helper serves
  // both.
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
  // The duration is pinned only up to "2.", and its decimals are left open.
  EXPECT_TRUE(clip.starts_with(R"({"kind":"video","width":320,"height":180,"fps":25.0,"duration":2.)")) << clip;
  EXPECT_TRUE(clip.ends_with(R"("hasAudio":true})")) << clip;
  EXPECT_EQ(answer(d / "tone.wav"), R"({"kind":"audio","duration":1.5,"hasAudio":true})");

  const std::string notes = answer(d / "notes.mp4");
  EXPECT_TRUE(notes.starts_with((d / "notes.mp4").string() + " is not a media file ffprobe can read: ")) << notes;
  // The fixed words after the path take 39 characters, so this asks for a reason of at least two.
  EXPECT_GT(notes.size(), (d / "notes.mp4").string().size() + 40) << "ffprobe's reason is missing: " << notes;
  EXPECT_EQ(answer(d / "empty.mp4"), (d / "empty.mp4").string() + " is empty");
  EXPECT_EQ(answer(d / "gone.mp4"), "media file not found: " + (d / "gone.mp4").string());
  // A folder exists but is no file, so it gets the same answer as a missing path.
  EXPECT_EQ(answer(d), "media file not found: " + d.string());
  base::test::write_file(d / "broken.png", "not a picture");
  // The notes in an .mp4 were refused by ffprobe, but similar text in a .png is refused by the
  // image loader: the extension picks the path.
  EXPECT_TRUE(answer(d / "broken.png").starts_with("failed to load image " + (d / "broken.png").string() + ": "));
}

}  // namespace
}  // namespace zelvane::desktop
