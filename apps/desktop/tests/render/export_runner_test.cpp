// The export runner end to end on the headless GPU, with the real ffmpeg and
// with small shell scripts standing in for it (FFMPEG_PATH) where only a
// misbehaving encoder shows the case.
#include "zelvane/export_jobs/export_runner.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "render_test_support.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/export/export_jobs.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/media_decode/test_support.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace ep = export_pipeline;
namespace md = media_decode;
using project_model::JsonValue;
using Kind = export_jobs::ExportProgress::Kind;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ffprobe's "width,height,codec,frames" of the first video stream, and the
// audio codec when there is one.
std::string probe(const fs::path& file, const char* stream = "v:0",
                  const char* entries = "stream=width,height,codec_name,nb_read_frames") {
  process::SpawnRequest r;
  r.program = "ffprobe";
  r.args = {"-v",    "error", "-count_frames", "-select_streams", stream, "-show_entries",
            entries, "-of",   "csv=p=0",       file.string()};
  r.stdout_mode = process::OutputMode::Pipe;
  auto run = process::run_and_capture(r);
  return run ? std::string(base::trim_white_space(run->out)) : "";
}

struct Recorded {
  std::vector<export_jobs::ExportProgress> events;
  std::vector<std::string> notes;
  std::string grammar() const {  // "S30 F0 ... D"
    std::string out;
    for (const auto& e : events) {
      if (!out.empty()) out += ' ';
      switch (e.kind) {
        case Kind::Started: out += "S" + std::to_string(e.frame_total); break;
        case Kind::Frame: out += "F" + std::to_string(e.index); break;
        case Kind::Done: out += "D"; break;
        case Kind::Failed: out += "X"; break;
        case Kind::Cancelled: out += "C"; break;
      }
    }
    return out;
  }
};

class ExportRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto r = frame_render::create_frame_renderer();
    gpu_ok_ = r.has_value();
    gpu_error_ = r ? "" : r.error();
    // The process-wide encoder probe runs once, with the real ffmpeg.
    ::unsetenv("FFMPEG_PATH");
    (void)ep::probe_hw_encoders();
  }

  void SetUp() override {
    if (!gpu_ok_) GTEST_SKIP() << "no GPU renderer: " << gpu_error_;
    dir_ = fs::temp_directory_path() / ("zelvane-export-runner-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    ::unsetenv("FFMPEG_PATH");
  }
  void TearDown() override {
    ::unsetenv("FFMPEG_PATH");
    ::unsetenv("XDG_CACHE_HOME");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static JsonValue project(std::int64_t duration = 1'000'000, JsonValue main = JsonValue::array()) {
    JsonValue doc = test::project_doc("p1", test::color_background("#336699"), std::move(main));
    doc["metadata"]["duration"] = duration;
    return doc;
  }
  static ep::ExportConfig config(std::uint32_t w = 64, std::uint32_t h = 36) {
    ep::ExportConfig c;
    c.width = w;
    c.height = h;
    c.fps = {30, 1};
    return c;
  }

  // A stand-in ffmpeg: `body` runs under sh with the arguments it was given.
  void fake_ffmpeg(std::string_view body) {
    const fs::path script = dir_ / "ffmpeg";
    write_file(script, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("FFMPEG_PATH", script.c_str(), 1);
  }

  std::expected<std::uint64_t, ep::ExportError> run(const JsonValue& doc, const ep::ExportConfig& c,
                                                    const fs::path& out, std::optional<std::string> scene = "s1",
                                                    std::function<bool(const Recorded&)> cancel = nullptr,
                                                    project_model::MediaPathMap paths = {}, bool planar_frames = true) {
    export_jobs::ExportHooks hooks{
        [this](const export_jobs::ExportProgress& e) { rec.events.push_back(e); },
        [this, cancel] { return cancel && cancel(rec); },
        [this](const std::string& note) { rec.notes.push_back(note); },
        planar_frames,
    };
    return export_jobs::run_export_job(doc, scene, c, out.string(), paths, hooks);
  }

  // Exports `doc` of the clips "a" and "b" on both roads (the planes composited
  // straight from the decoders' yuv420p, and RGBA frames converted by the
  // encoder) into out/planar.mp4 and out/rgba.mp4, then checks each.
  void export_both_roads(const JsonValue& doc, const ep::ExportConfig& c, const fs::path& a, const fs::path& b,
                         const std::function<void(const fs::path& out, bool planar)>& check) {
    for (const bool planar : {true, false}) {
      SCOPED_TRACE(planar ? "planar" : "rgba");
      const fs::path out = dir_ / "out" / (planar ? "planar.mp4" : "rgba.mp4");
      auto bytes = run(doc, c, out, "s1", nullptr, {{"a", a.string()}, {"b", b.string()}}, planar);
      ASSERT_TRUE(bytes) << bytes.error().message();
      check(out, planar);
    }
  }

  // Files of the output folder other than `keep`: hidden siblings left behind.
  std::vector<std::string> strays(const fs::path& keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) {
      if (e.path() != keep) out.push_back(e.path().filename().string());
    }
    return out;
  }

  static bool gpu_ok_;
  static std::string gpu_error_;
  fs::path dir_;
  Recorded rec;
};
bool ExportRunnerTest::gpu_ok_ = false;
std::string ExportRunnerTest::gpu_error_;

TEST_F(ExportRunnerTest, EncodesEveryFrameAndReportsTheFinishedSize) {
  const fs::path out = dir_ / "out" / "clip.mp4";
  auto bytes = run(project(), config(), out);
  ASSERT_TRUE(bytes) << bytes.error().message();
  std::string want = "S30";
  for (int i = 0; i < 30; ++i) want += " F" + std::to_string(i);
  EXPECT_EQ(rec.grammar(), want + " D");
  EXPECT_EQ(rec.events[1].progress, 1.0 / 30);
  EXPECT_EQ(rec.events[30].progress, 1.0);  // exactly, not a sum of steps
  EXPECT_EQ(rec.events[30].time, 29 * 33'333);
  EXPECT_EQ(rec.events.back().bytes_written, fs::file_size(out));
  EXPECT_EQ(*bytes, fs::file_size(out));
  EXPECT_EQ(probe(out), "h264,64,36,30");
  EXPECT_TRUE(strays(out).empty());
}

TEST_F(ExportRunnerTest, MuxesTheAudioFileIntoTheOutput) {
  // The music runs three seconds past the one-second scene: the output still ends with the picture.
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", wav.string()}));
  auto c = config();
  c.export_with_audio = true;
  c.audio_wav_path = wav.string();
  const fs::path out = dir_ / "out" / "with.audio.mp4";
  auto bytes = run(project(), c, out);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, fs::file_size(out));
  EXPECT_EQ(probe(out), "h264,64,36,30");
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name"), "aac");
  const double audio_seconds = std::stod(probe(out, "a:0", "stream=duration"));
  EXPECT_LT(audio_seconds, 1.1);
  EXPECT_GT(audio_seconds, 0.95);
  EXPECT_LT(std::stod(probe(out, "v:0", "format=duration")), 1.1);
  EXPECT_TRUE(strays(out).empty());
  // The audio went in with the video: no temporary video was written.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "cache")) {
    EXPECT_EQ(e.path().filename().string().find("zelvane-export-video-"), std::string::npos) << e.path();
  }
}

// Rows that end before anything is encoded: no event at all.
TEST_F(ExportRunnerTest, RefusalsBeforeTheEncodeSendNoEvent) {
  struct Row {
    const char* name;
    JsonValue doc;
    std::optional<std::string> scene;
    project_model::FrameRate fps;
    std::string message;
  };
  JsonValue broken = project();
  broken["scenes"] = 5;
  const Row rows[] = {
      {"fps 0/1", project(), "s1", {0, 1}, "invalid frame rate"},
      {"fps 1/0", project(), "s1", {1, 0}, "invalid frame rate"},
      {"unknown scene", project(), "elsewhere", {30, 1}, "scene not found: elsewhere"},
      {"unreadable project",
       broken,
       "s1",
       {30, 1},
       "unsupported export configuration: invalid project: invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rec = {};
    auto c = config();
    c.fps = row.fps;
    auto result = run(row.doc, c, dir_ / "out" / "x.mp4", row.scene);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.message);
    EXPECT_EQ(rec.grammar(), "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "out" / "x.mp4"));
}

TEST_F(ExportRunnerTest, WithoutASceneIdTheCurrentSceneIsExported) {
  const fs::path out = dir_ / "out" / "current.mp4";
  auto bytes = run(project(200'000), config(), out, std::nullopt);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(rec.grammar(), "S6 F0 F1 F2 F3 F4 F5 D");
}

// A failed or cancelled re-export leaves the earlier file as it was.
TEST_F(ExportRunnerTest, FailuresOfTheEncoderLeaveAnEarlierOutputUntouched) {
  struct Row {
    const char* name;
    const char* script;  // empty: the real ffmpeg
    std::function<bool(const Recorded&)> cancel;
    std::string message;
    std::string grammar_start;  // what the events begin with
    std::string closing;        // the last event's letter
  };
  const Row rows[] = {
      {"exits at once", "echo 'Unknown encoder' >&2; exit 1", nullptr,
       "io error: failed to write frame to ffmpeg: Broken pipe; ffmpeg stderr: Unknown encoder", "S300 ", "F"},
      {"reads everything, then fails", "cat >/dev/null; printf '  muxer said no \\n\\n' >&2; exit 2", nullptr,
       "ffmpeg error: muxer said no", "S300 F0 ", "X"},
      {"killed by a signal", "cat >/dev/null; kill -9 $$", nullptr, "ffmpeg error: ", "S300 F0 ", "X"},
      {"cancelled in the frame loop", "", [](const Recorded& r) { return r.events.size() > 5; }, "export cancelled",
       "S300 F0 F1 F2 F3 F4 C", "C"},
  };
  const fs::path out = dir_ / "out" / "keep.mp4";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rec = {};
    write_file(out, "an earlier export");
    if (*row.script != '\0') {
      fake_ffmpeg(row.script);
    } else {
      ::unsetenv("FFMPEG_PATH");
    }
    auto result = run(project(10'000'000), config(), out, "s1", row.cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.message);
    const std::string g = rec.grammar();
    EXPECT_EQ(g.substr(0, row.grammar_start.size()), row.grammar_start);
    EXPECT_EQ(g.substr(g.rfind(' ') + 1, 1), row.closing);
    EXPECT_EQ(read_file(out), "an earlier export");
    EXPECT_TRUE(strays(out).empty());
  }
}

TEST_F(ExportRunnerTest, AnEncoderThatCannotStartEndsAfterStarted) {
  const fs::path script = dir_ / "ffmpeg";
  write_file(script, "not a program");
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("FFMPEG_PATH", script.c_str(), 1);
  auto result = run(project(), config(), dir_ / "out" / "x.mp4");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "ffmpeg error: failed to spawn ffmpeg: Permission denied");
  EXPECT_EQ(rec.grammar(), "S30");
}

TEST_F(ExportRunnerTest, TheFirstFrameThatCannotRenderEndsTheRun) {
  auto result = run(project(), config(0, 36), dir_ / "out" / "x.mp4");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "compositor error: frame render fell back to solid color (compositor render failed: cannot read back "
            "an empty frame); aborting after 1 fallback frame(s)");
  EXPECT_EQ(rec.grammar(), "S30");
  EXPECT_TRUE(strays({}).empty());
}

// What needs no frame is checked before anything runs: no event, no ffmpeg
// (neither a bake nor the encoder), and nothing left in either folder. The last
// row is the same export with everything in place.
TEST_F(ExportRunnerTest, ChecksThatNeedNoFrameComeBeforeAnythingRuns) {
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", wav.string()}));
  fs::create_symlink("loop.wav", dir_ / "loop.wav");  // ELOOP on open, root or not
  const fs::path calls = dir_ / "ffmpeg-calls";
  fake_ffmpeg("echo \"$@\" >> '" + calls.string() + "'\nexec ffmpeg \"$@\"");
  // A slowed clip whose bake would run ffmpeg first.
  const fs::path clip = dir_ / "clip.mp4";
  write_file(clip, "not a video");
  const JsonValue slow = test::visual_element(
      "video", "slow", "m1", {{"duration", 1'000'000}, {"retime", {{"rate", 0.5}, {"useOpticalFlow", true}}}});

  struct Row {
    const char* name;
    std::optional<fs::path> audio;
    fs::path out;
    std::string message;
  };
  const fs::path out = dir_ / "out" / "x.mp4";
  const Row rows[] = {
      {"missing audio file", dir_ / "nowhere.wav", out, "audio file not found: " + (dir_ / "nowhere.wav").string()},
      {"unreadable audio file", dir_ / "loop.wav", out, "audio file not found: " + (dir_ / "loop.wav").string()},
      {"missing output folder", wav, dir_ / "gone" / "x.mp4",
       "io error: cannot write to the output folder " + (dir_ / "gone").string() + ": No such file or directory"},
      {"output folder under a regular file", wav, wav / "x.mp4",
       "io error: cannot write to the output folder " + wav.string() + ": Not a directory"},
      {"missing output folder, no audio", std::nullopt, dir_ / "gone" / "x.mp4",
       "io error: cannot write to the output folder " + (dir_ / "gone").string() + ": No such file or directory"},
      {"the audio file is asked first", dir_ / "nowhere.wav", dir_ / "gone" / "x.mp4",
       "audio file not found: " + (dir_ / "nowhere.wav").string()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rec = {};
    auto c = config();
    c.export_with_audio = row.audio.has_value();
    if (row.audio) c.audio_wav_path = row.audio->string();
    auto result = run(project(1'000'000, JsonValue::array({slow})), c, row.out, "s1", nullptr, {{"m1", clip.string()}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.message);
    EXPECT_EQ(rec.grammar(), "");
    EXPECT_EQ(read_file(calls), "");
    EXPECT_TRUE(strays({}).empty());
    EXPECT_FALSE(fs::exists(dir_ / "cache"));
  }

  // In place, the run goes on to the bake (which fails on this clip).
  auto c = config();
  c.export_with_audio = true;
  c.audio_wav_path = wav.string();
  auto result = run(project(1'000'000, JsonValue::array({slow})), c, out, "s1", nullptr, {{"m1", clip.string()}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "ffmpeg error: optical-flow prerender failed for slow (exit exit code: 1)");
  EXPECT_NE(read_file(calls), "");
  EXPECT_TRUE(strays({}).empty());
}

// Root reads and writes past permissions, so these rows need another user.
TEST_F(ExportRunnerTest, PermissionsThatRefuseAreFoundBeforeAnythingRuns) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const fs::path wav = dir_ / "locked.wav";
  write_file(wav, "RIFF");
  fs::permissions(wav, fs::perms::none);
  fs::create_directories(dir_ / "read-only");
  fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  auto c = config();
  c.export_with_audio = true;
  c.audio_wav_path = wav.string();
  auto locked = run(project(), c, dir_ / "out" / "x.mp4");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "audio file not found: " + wav.string());
  c.export_with_audio = false;
  auto read_only = run(project(), c, dir_ / "read-only" / "x.mp4");
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().message(),
            "io error: cannot write to the output folder " + (dir_ / "read-only").string() + ": Permission denied");
  EXPECT_EQ(rec.grammar(), "");
  fs::permissions(dir_ / "read-only", fs::perms::owner_all);
}

// Nothing of an export with audio stays in the temporary folder, however it
// ends.
TEST_F(ExportRunnerTest, TheTemporaryVideoGoesWhenAnExportWithAudioEnds) {
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", wav.string()}));
  struct Row {
    const char* name;
    const char* script;  // empty: the real ffmpeg
    std::function<bool(const Recorded&)> cancel;
    std::string message;
  };
  const Row rows[] = {
      {"cancelled in the frame loop", "", [](const Recorded& r) { return r.events.size() > 5; }, "export cancelled"},
      {"cancelled after the last frame", "", [](const Recorded& r) { return r.grammar().ends_with("F29"); },
       "export cancelled"},
      {"the encoder fails after writing",
       "for a; do last=\"$a\"; done; cat >/dev/null; echo partial > \"$last\"; echo 'muxer said no' >&2; exit 2",
       nullptr, "ffmpeg error: muxer said no"},
  };
  const fs::path temp = dir_ / "cache" / "com.zelvane.desktop" / "tmp";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rec = {};
    if (*row.script != '\0') {
      fake_ffmpeg(row.script);
    } else {
      ::unsetenv("FFMPEG_PATH");
    }
    auto c = config();
    c.export_with_audio = true;
    c.audio_wav_path = wav.string();
    const fs::path out = dir_ / "out" / "x.mp4";
    auto result = run(project(), c, out, "s1", row.cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.message);
    EXPECT_NE(rec.grammar(), "");  // the encode had begun
    ASSERT_TRUE(fs::is_directory(temp));
    for (const auto& e : fs::directory_iterator(temp)) ADD_FAILURE() << "left behind: " << e.path();
    EXPECT_TRUE(strays({}).empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

// A GIF holds no audio: with audio to mux the export ends before anything is
// baked, rendered or encoded, in ffmpeg's words for the WAV copied into a GIF
// (the only ffmpeg run); the same GIF without audio exports.
TEST_F(ExportRunnerTest, AGifWithAudioIsRefusedInFfmpegsWordsBeforeAnyFrame) {
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", wav.string()}));
  const fs::path calls = dir_ / "ffmpeg-calls";
  fake_ffmpeg("echo \"$@\" >> '" + calls.string() + "'\nexec ffmpeg \"$@\"");
  auto c = config();
  c.format = ep::ExportFormat::Gif;
  c.export_with_audio = true;
  c.audio_wav_path = wav.string();
  const fs::path out = dir_ / "out" / "x.gif";
  auto refused = run(project(), c, out);
  ASSERT_FALSE(refused);
  const std::string prefix = "ffmpeg error: ffmpeg audio mux failed: ";
  const std::string& message = refused.error().message();
  EXPECT_TRUE(message.starts_with(prefix) && message.size() > prefix.size()) << message;
  EXPECT_EQ(rec.grammar(), "");
  EXPECT_EQ(read_file(calls),
            "-hide_banner -nostdin -v error -i file:" + wav.string() + " -map 0:a:0 -c:a copy -f gif pipe:1\n");
  EXPECT_TRUE(strays({}).empty());

  rec = {};
  c.export_with_audio = false;
  auto silent = run(project(), c, out);
  ASSERT_TRUE(silent) << silent.error().message();
  EXPECT_EQ(probe(out), "gif,64,36,30");
  EXPECT_EQ(probe(out, "a", "stream=codec_name"), "");
}

// A video clip slowed to half speed with optical flow is baked, rendered from
// the baked file and the run's bake folder is gone afterwards; a clip whose
// media is unknown is reported through the note.
TEST_F(ExportRunnerTest, OpticalFlowClipsAreBakedOrReported) {
  const fs::path clip = dir_ / "clip.mp4";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30:duration=1", "-pix_fmt", "yuv420p", clip.string()}));
  const JsonValue retime{{"rate", 0.5}, {"useOpticalFlow", true}};
  JsonValue baked = test::visual_element("video", "slow/1", "m1", {{"duration", 1'000'000}, {"retime", retime}});
  JsonValue lost = test::visual_element("video", "lost", "m2",
                                        {{"startTime", 1'000'000}, {"duration", 500'000}, {"retime", retime}});
  const fs::path out = dir_ / "out" / "slow.mp4";
  // 25/1: every instant falls on a frame of the baked file (made at the export's rate).
  auto c = config();
  c.fps = {25, 1};
  auto bytes = run(project(1'500'000, JsonValue::array({baked, lost})), c, out, "s1", nullptr, {{"m1", clip.string()}});
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(probe(out), "h264,64,36,37");
  ASSERT_EQ(rec.notes.size(), 1u);
  EXPECT_EQ(rec.notes[0], "Optical-flow slow-mo skipped for 1 clip (nearest-frame). 1 clip: media path unresolved");
  const fs::path temp = dir_ / "cache" / "com.zelvane.desktop" / "tmp";
  for (const auto& e : fs::directory_iterator(temp)) ADD_FAILURE() << "left in the temporary folder: " << e.path();

  // Cancelled before the bake: no event, nothing encoded.
  rec = {};
  auto cancelled = run(project(1'500'000, JsonValue::array({baked})), config(), out, "s1",
                       [](const Recorded&) { return true; }, {{"m1", clip.string()}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ep::ExportError::Kind::Cancelled);
  EXPECT_EQ(rec.grammar(), "");
}

TEST_F(ExportRunnerTest, ADirectExportRunsTheRealRunnerToCompletion) {
  test::RenderRoad road;
  const fs::path out = dir_ / "out" / "direct.mp4";
  JsonValue args{{"project", project(300'000)},
                 {"config", {{"width", 64}, {"height", 36}, {"fps", {30, 1}}, {"format", "mp4"}, {"quality", "low"}}},
                 {"outputPath", out.string()}};
  auto started = road.router.call("export_start", JsonValue{{"args", args}});
  ASSERT_TRUE(started.ok()) << started.text;
  ASSERT_TRUE(road.router.wait_for_background(std::chrono::seconds(120)));
  const auto id = JsonValue::parse(started.text)["jobId"].get<std::string>();
  auto polled = road.router.call("export_poll", JsonValue{{"jobId", id}});
  EXPECT_EQ(polled.text, R"({"jobId":")" + id + R"(","status":"completed","progress":1.0,"frameIndex":9,)" +
                             R"("frameTotal":9,"outputPath":")" + out.string() + R"(","bytesWritten":)" +
                             std::to_string(fs::file_size(out)) + "}");
  EXPECT_EQ(probe(out), "h264,64,36,9");
}

}  // namespace
namespace {

// ffmpeg's PSNR of `a` against `b` over every frame (all planes), each
// first through the filters `part` when given; none when it cannot say.
// Identical videos read as 100 dB.
std::optional<double> psnr(const fs::path& a, const fs::path& b, const std::string& part = {}) {
  process::SpawnRequest r;
  r.program = "ffmpeg";
  const std::string graph = part.empty() ? "[0:v][1:v]psnr" : "[0:v]" + part + "[a];[1:v]" + part + "[b];[a][b]psnr";
  r.args = {"-hide_banner", "-i", a.string(), "-i", b.string(), "-lavfi", graph, "-f", "null", "-"};
  r.stderr_mode = process::OutputMode::Pipe;
  auto run = process::run_and_capture(r);
  if (!run || !run->status.success()) return std::nullopt;
  const auto at = run->err.rfind("average:");
  if (at == std::string::npos) return std::nullopt;
  const std::string value = run->err.substr(at + 8, run->err.find(' ', at) - at - 8);
  if (value == "inf") return 100.0;
  return std::stod(value);
}

// The two clips of the filter-graph comparisons: A 320 x 180 for 3 s, B 160 x
// 90 for 2 s. Colours and gradient lines given: the same pictures every run
// (a seed alone does not fix them). BT.709 clips (an untagged one this small
// is read as BT.601, which the output's BT.709 would then carry over as
// changed values, its colours kept). Smooth pictures: saturated edges
// (testsrc2's) leave the RGB gamut once their chroma is shared by four
// pixels, and clipping there costs any RGBA road a few dB whatever its colour
// handling.
bool make_gradient_clips(const fs::path& a, const fs::path& b) {
  const std::string bt709 = "scale=out_color_matrix=bt709:out_range=tv";
  return md::test::run_ffmpeg_quietly(
             {"-f", "lavfi", "-i",
              "gradients=size=320x180:rate=30:duration=3:speed=0.02:c0=0x2050e0:c1=0xe09020:c2=0x40c040:nb_colors=3:"
              "x0=20:y0=20:x1=300:y1=160",
              "-vf", bt709, "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-c:v", "libx264", "-crf", "4",
              a.string()}) &&
         md::test::run_ffmpeg_quietly(
             {"-f", "lavfi", "-i",
              "gradients=size=160x90:rate=30:duration=2:speed=0.05:c0=0xd04080:c1=0x30a0c0:x0=10:y0=10:x1=150:y1=80",
              "-vf", bt709, "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-c:v", "libx264", "-crf", "4", b.string()});
}

// The export's composite (a clip, a second one at a quarter and half opacity,
// then dissolving to full frame and covering the first) against the same
// composite drawn by an ffmpeg filter graph from the same files: the colours
// survive both roads, the planar one and the RGBA one (reading the clips as
// BT.601 while writing BT.709 gives about 32 dB), and the output says it is
// BT.709.
TEST_F(ExportRunnerTest, AnExportMatchesTheSameCompositeByAFilterGraphAndIsTaggedBt709) {
  constexpr std::int64_t s = 1'000'000;
  const fs::path a = dir_ / "a.mp4", b = dir_ / "b.mp4";
  ASSERT_TRUE(make_gradient_clips(a, b));
  const JsonValue quarter{{"transform.scaleX", 0.5},
                          {"transform.scaleY", 0.5},
                          {"transform.positionX", 80},
                          {"transform.positionY", 45},
                          {"opacity", 0.5}};
  const JsonValue dissolve{{"id", "in"}, {"type", "cross-dissolve"}, {"duration", 0.5}, {"direction", "in"}};
  // Clip edges on the export's frame instants (frame n at n x 33,333 us), so
  // that the frames 30, 60 and 75 show what the graph's frames at 1, 2 and
  // 2.5 s show.
  constexpr std::int64_t frame = 33'333;
  JsonValue clips = JsonValue::array(
      {test::visual_element("video", "bq", "b",
                            {{"startTime", 30 * frame}, {"duration", 45 * frame}, {"params", quarter}}),
       test::visual_element("video", "bf", "b",
                            {{"startTime", 60 * frame},
                             {"duration", s},
                             {"trimStart", s},
                             {"transitions", JsonValue::array({dissolve})}})});
  JsonValue overlay = JsonValue::array({{{"type", "video"}, {"id", "ov"}, {"name", "B"}, {"elements", clips}}});
  JsonValue doc = test::project_doc("p1", test::color_background("#000000"),
                                    JsonValue::array({test::visual_element("video", "a", "a", {{"duration", 3 * s}})}),
                                    overlay, 320, 180);
  doc["metadata"]["duration"] = 3 * s;
  auto c = config(320, 180);
  c.rate_control = ep::RateControl::Crf;
  c.crf = 4;

  const fs::path graph = dir_ / "graph.mp4";
  ASSERT_TRUE(
      md::test::run_ffmpeg_quietly({"-i", a.string(), "-i", b.string(), "-filter_complex",
                                    "[1:v]setpts=PTS+1/TB,split[bq][bf];"
                                    "[bq]format=yuva420p,colorchannelmixer=aa=0.5[bqa];"
                                    "[bf]scale=320:180:flags=bilinear,format=yuva420p,fade=in:st=2:d=0.5:alpha=1[bfa];"
                                    "[0:v][bqa]overlay=160:90:eof_action=pass:enable='gte(t,1)*lt(t,2.5)'[ab];"
                                    "[ab][bfa]overlay=0:0:eof_action=pass:enable='gte(t,2)',format=yuv420p[v]",
                                    "-map", "[v]", "-c:v", "libx264", "-crf", "4", graph.string()}));
  export_both_roads(doc, c, a, b, [&](const fs::path& out, bool) {
    const auto db = psnr(out, graph);
    ASSERT_TRUE(db.has_value());
    EXPECT_GE(*db, 40.0);
    EXPECT_EQ(probe(out, "v:0", "stream=color_space,color_primaries,color_transfer,color_range"),
              "tv,bt709,bt709,bt709");
    // Frames drawn two at a time still hold no more than six frame buffers.
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back().kind, Kind::Done);
    EXPECT_LE(rec.events.back().frame_buffers, 6u);
  });
}

// The second composite (the clip blurred under a title with a hard shadow,
// the second clip turned and faded in the corner, then wiped in over the
// first) against an ffmpeg filter graph of it, part by part. The text is
// drawn by another rasteriser there (other glyphs and metrics): its rows are
// compared only once the title is gone. The graph's blur is its own
// approximation of the Gaussian, and its turned picture is resampled twice
// with soft edges where the export samples once with hard ones.
TEST_F(ExportRunnerTest, TheSecondCompositeMatchesItsFilterGraph) {
  constexpr std::int64_t s = 1'000'000, frame = 33'333;
  const fs::path a = dir_ / "a.mp4", b = dir_ / "b.mp4";
  ASSERT_TRUE(make_gradient_clips(a, b));
  // Sigma 3 at this size (the amount scales with the frame), for 31 frames.
  const JsonValue blur = JsonValue::array({{{"id", "blur"},
                                            {"type", "gaussian-blur"},
                                            {"params", {{"intensity", 90}}},
                                            {"timing", {{"placement", "intro"}, {"duration", 1.0}}}}});
  JsonValue title = test::visual_element(
      "text", "title", "",
      {{"duration", 30 * frame},
       {"params", {{"content", "SECOND"}, {"fontSize", 10}, {"color", "#ffffff"}}},
       {"dropShadow", {{"color", "#000000"}, {"opacity", 0.8}, {"offsetX", 6}, {"offsetY", 6}, {"blur", 0}}}});
  title.erase("mediaId");
  // B at 40% of the frame, its centre at (234, 52), turned 15 degrees at 80%.
  const JsonValue pip{{"transform.scaleX", 0.4},    {"transform.scaleY", 0.4}, {"transform.positionX", 74},
                      {"transform.positionY", -38}, {"transform.rotate", 15},  {"opacity", 0.8}};
  const JsonValue wipe{{"id", "in"}, {"type", "wipe-left"}, {"duration", 0.5}, {"direction", "in"}};
  JsonValue clips = JsonValue::array(
      {test::visual_element("video", "bp", "b", {{"startTime", 30 * frame}, {"duration", 30 * frame}, {"params", pip}}),
       test::visual_element(
           "video", "bf", "b",
           {{"startTime", 60 * frame}, {"duration", s}, {"trimStart", s}, {"transitions", JsonValue::array({wipe})}})});
  JsonValue overlay =
      JsonValue::array({{{"type", "text"}, {"id", "tt"}, {"name", "T"}, {"elements", JsonValue::array({title})}},
                        {{"type", "video"}, {"id", "ov"}, {"name", "B"}, {"elements", clips}}});
  JsonValue doc = test::project_doc(
      "p2", test::color_background("#000000"),
      JsonValue::array({test::visual_element("video", "a", "a", {{"duration", 3 * s}, {"effects", blur}})}), overlay,
      320, 180);
  doc["metadata"]["duration"] = 3 * s;
  auto c = config(320, 180);
  c.rate_control = ep::RateControl::Crf;
  c.crf = 4;

  const fs::path graph = dir_ / "graph.mp4";
  const std::string turn = "15*PI/180";
  ASSERT_TRUE(md::test::run_ffmpeg_quietly(
      {"-i", a.string(), "-i", b.string(), "-filter_complex",
       "[0:v]gblur=sigma=3:steps=6:enable='lt(n,31)',"
       "drawtext=text='SECOND':fontsize=20:fontcolor=white:shadowcolor=black@0.8:shadowx=6:shadowy=6:"
       "x=(w-tw)/2:y=(h-th)/2:enable='lt(n,30)'[at];"
       "[1:v]split[bp][bf];"
       "[bp]trim=duration=1,scale=128:72,format=rgba,colorchannelmixer=aa=0.8,rotate=" +
           turn + ":c=none:ow=rotw(" + turn + "):oh=roth(" + turn +
           "),setpts=PTS-STARTPTS+1/TB[pip];"
           "[at][pip]overlay=x=234-w/2:y=52-h/2:eof_action=pass:enable='between(t,0.99,1.99)',format=yuv420p[ap];"
           "[bf]trim=start=1,setpts=PTS-STARTPTS,scale=320:180:flags=bilinear,format=yuv420p[full];"
           "[ap][full]xfade=transition=wiperight:duration=0.5:offset=2,format=yuv420p[v]",
       "-map", "[v]", "-c:v", "libx264", "-crf", "4", graph.string()}));
  export_both_roads(doc, c, a, b, [&](const fs::path& out, bool planar) {
    struct Part {
      const char* name;
      std::string filters;
    };
    const Part parts[] = {
        {"above the title, blurred", "trim=end_frame=30,crop=320:72:0:0"},
        {"below the title, blurred", "trim=end_frame=30,crop=320:56:0:124"},
        {"after the title", "trim=start_frame=31"},
        {"the turned picture", "trim=start_frame=31:end_frame=60"},
        {"the wipe", "trim=start_frame=60:end_frame=75"},
    };
    for (const Part& part : parts) {
      const auto db = psnr(out, graph, part.filters);
      ASSERT_TRUE(db.has_value()) << part.name;
      EXPECT_GE(*db, 35.0) << part.name;
      std::printf("[ psnr ] %s, %s: %.2f dB\n", planar ? "planar" : "rgba", part.name, *db);
    }
  });
}

}  // namespace
}  // namespace zelvane::desktop
