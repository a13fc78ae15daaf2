// decode_frame_at and the probe cache against the real ffmpeg and ffprobe,
// started through wrapper scripts that count every start.
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/frame_sampling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/process.h"
#include "zelvane/process/test_support.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;
using process::test::ScopedEnv;

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

void write_script(const fs::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all);
}

std::size_t count_lines(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// A temporary folder with clips made by lavfi and counting wrappers in front
// of the real ffmpeg and ffprobe (FFMPEG_PATH and FFPROBE_PATH point at them).
class DecodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ffmpeg_ = find_on_path("ffmpeg");
    ffprobe_ = find_on_path("ffprobe");
    if (!ffmpeg_ || !ffprobe_) return;
    dir_ = fs::temp_directory_path() / ("zelvane-decode-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() {
    reset_frame_decoding_state();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // 64x48 at 30 fps for 2 s (60 frames); every frame differs. Made on first
  // use: each test may run in a process of its own.
  static fs::path long_clip() { return made_clip("clip.mkv", "testsrc2=size=64x48:rate=30:duration=2"); }
  // The same for 1 s (30 frames).
  static fs::path short_clip() { return made_clip("short.mkv", "testsrc2=size=64x48:rate=30:duration=1"); }

  static fs::path made_clip(const char* name, const std::string& source) {
    return made_media(name, {"-f", "lavfi", "-i", source, "-c:v", "ffv1"});
  }

  // dir_ / name, made once by "ffmpeg ARGS dir_/name".
  static fs::path made_media(const char* name, std::vector<std::string> args) {
    const fs::path out = dir_ / name;
    if (fs::exists(out)) return out;
    process::SpawnRequest request;
    request.program = ffmpeg_->string();
    request.args = {"-hide_banner", "-loglevel", "error", "-y"};
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.args.push_back(out.string());
    const auto run = process::run_and_capture(request);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
    return out;
  }

  void SetUp() override {
    if (!ffmpeg_ || !ffprobe_) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    reset_frame_decoding_state();
    ffmpeg_log_ = dir_ / ("ffmpeg-starts-" + std::to_string(++serial_));
    ffprobe_log_ = dir_ / ("ffprobe-starts-" + std::to_string(serial_));
    write_script(dir_ / "ffmpeg",
                 "echo start >> '" + ffmpeg_log_.string() + "'\nexec '" + ffmpeg_->string() + "' \"$@\"\n");
    write_script(dir_ / "ffprobe",
                 "echo start >> '" + ffprobe_log_.string() + "'\nexec '" + ffprobe_->string() + "' \"$@\"\n");
    ffmpeg_env_.emplace("FFMPEG_PATH", (dir_ / "ffmpeg").string());
    ffprobe_env_.emplace("FFPROBE_PATH", (dir_ / "ffprobe").string());
  }
  void TearDown() override {
    reset_frame_decoding_state();
    ffmpeg_env_.reset();
    ffprobe_env_.reset();
  }

  std::size_t ffmpeg_starts() const { return count_lines(ffmpeg_log_); }
  std::size_t ffprobe_starts() const { return count_lines(ffprobe_log_); }

  // Frame `index` of a 30 fps clip, decoded by ffmpeg alone (RGBA, or yuv420p planes).
  static PixelBuffer reference_frame(const fs::path& clip, std::int64_t index, const char* pix_fmt = "rgba") {
    process::SpawnRequest request;
    request.program = ffmpeg_->string();
    request.args = {"-hide_banner", "-loglevel",   "error",     "-ss",   decoder_seek_text(index, 30.0),
                    "-i",           clip.string(), "-frames:v", "1",     "-f",
                    "rawvideo",     "-pix_fmt",    pix_fmt,     "pipe:1"};
    request.stdout_mode = process::OutputMode::Pipe;
    const auto run = process::run_and_capture(request);
    if (!run || !run->status.success()) return {};
    return PixelBuffer(run->out.begin(), run->out.end());
  }

  // The probe of short_clip().
  static VideoProbe short_clip_probe() {
    VideoProbe probe{64, 48, 30.0, 1.0, {}, "yuv420p"};
    probe.rate = "30/1";
    return probe;
  }

  static PixelBuffer frame_at(const fs::path& clip, std::int64_t index) {
    auto frame = decode_frame_at(clip, static_cast<double>(index) / 30.0);
    EXPECT_TRUE(frame) << frame.error();
    return frame && frame->pixels ? *frame->pixels : PixelBuffer{};
  }

  static std::optional<PooledDecoderInfo> pooled(const fs::path& clip) {
    const MediaFileKey key = *media_file_key(clip);
    for (const auto& info : decoder_pool_snapshot()) {
      if (info.file == key) return info;
    }
    return std::nullopt;
  }

  static inline std::optional<fs::path> ffmpeg_;
  static inline std::optional<fs::path> ffprobe_;
  static inline fs::path dir_;
  static inline int serial_ = 0;
  fs::path ffmpeg_log_;
  fs::path ffprobe_log_;
  std::optional<ScopedEnv> ffmpeg_env_;
  std::optional<ScopedEnv> ffprobe_env_;
};

TEST_F(DecodeTest, ConsecutiveFramesComeFromOneFfmpeg) {
  const fs::path clip = long_clip();
  for (std::int64_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame_at(clip, i), reference_frame(clip, i));
  }
  EXPECT_EQ(ffmpeg_starts(), 1u);
  EXPECT_EQ(ffprobe_starts(), 1u);
  ASSERT_TRUE(pooled(clip));
  EXPECT_EQ(pooled(clip)->next_frame, 4);
  auto frame = decode_frame_at(clip, 0.0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 64u);
  EXPECT_EQ(frame->height, 48u);
  EXPECT_EQ(frame->byte_size(), 64u * 48u * 4u);
}

TEST_F(DecodeTest, ARepeatedFrameComesFromTheCache) {
  const fs::path clip = long_clip();
  const PixelBuffer first = frame_at(clip, 5);
  const auto before = pooled(clip);
  EXPECT_EQ(frame_at(clip, 5), first);
  EXPECT_EQ(ffmpeg_starts(), 1u);
  ASSERT_TRUE(before && pooled(clip));
  EXPECT_EQ(pooled(clip)->next_frame, before->next_frame);  // the decoder was not touched
}

TEST_F(DecodeTest, ACacheHitMovesItsFrameToTheRecentEnd) {
  const fs::path clip = long_clip();
  const MediaFileKey file = *media_file_key(clip);
  for (std::int64_t i = 0; i < 32; ++i) frame_at(clip, i);
  frame_at(clip, 0);   // a hit: frame 1 is now the least recently delivered
  frame_at(clip, 32);  // the 33rd frame
  EXPECT_TRUE(frame_cache_contains(FrameKey{file, 0}));
  EXPECT_FALSE(frame_cache_contains(FrameKey{file, 1}));
  EXPECT_EQ(frame_cache_stats().frames, 32u);
  EXPECT_EQ(ffmpeg_starts(), 1u);
}

TEST_F(DecodeTest, ShortJumpsForwardSkipLongerOnesAndBackwardsRespawn) {
  const fs::path clip = long_clip();
  struct Case {
    std::int64_t wanted;
    std::size_t starts;
  };
  // The decoder stands at next_frame 10 (frame 9 was read); ceil(30) = 30.
  const Case cases[] = {{10, 1}, {40, 1}, {41, 2}, {9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    reset_frame_decoding_state();
    const std::size_t starts_before = ffmpeg_starts();
    frame_at(clip, 9);
    ASSERT_EQ(pooled(clip)->next_frame, 10);
    reset_frame_cache();  // frame 9 again must reach the decoder
    EXPECT_EQ(frame_at(clip, c.wanted), reference_frame(clip, c.wanted));
    EXPECT_EQ(ffmpeg_starts() - starts_before, c.starts);
    EXPECT_EQ(pooled(clip)->next_frame, c.wanted + 1);
  }
}

TEST_F(DecodeTest, APreparedDecoderGivesTheFirstFrameItWasStartedFor) {
  const fs::path clip = long_clip();
  auto started = prepare_decoder_at(clip, 12.0 / 30.0);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(*started);
  ASSERT_TRUE(pooled(clip));
  const pid_t pid = pooled(clip)->pid;
  EXPECT_EQ(pooled(clip)->next_frame, 12);
  EXPECT_EQ(frame_at(clip, 12), reference_frame(clip, 12));
  EXPECT_EQ(frame_at(clip, 13), reference_frame(clip, 13));
  EXPECT_EQ(pooled(clip)->pid, pid);
  EXPECT_EQ(ffmpeg_starts(), 1u);

  // A file with a decoder keeps it; bad times and files start nothing.
  auto again = prepare_decoder_at(clip, 50.0 / 30.0);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(pooled(clip)->pid, pid);
  EXPECT_EQ(pooled(clip)->next_frame, 14);
  reset_frame_decoding_state();
  EXPECT_FALSE(prepare_decoder_at(clip, -1.0));
  EXPECT_FALSE(prepare_decoder_at(dir_ / "missing.mkv", 0.0));
  EXPECT_FALSE(pooled(clip));
}

TEST_F(DecodeTest, PlanarFramesComeAsTheFileHoldsThemFromADecoderOfTheirOwn) {
  const fs::path clip = made_media("bt709.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1",
                                                 "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-c:v", "ffv1"});
  ASSERT_TRUE(prepare_decoder_at(clip, 2.0 / 30.0, true).value_or(false));
  for (std::int64_t i = 2; i < 4; ++i) {
    auto frame = decode_frame_at(clip, static_cast<double>(i) / 30.0, true);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_TRUE(frame->planar && frame->opaque);
    EXPECT_EQ(frame->byte_size(), 64u * 48u * 3u / 2u);
    EXPECT_EQ(*frame->pixels, reference_frame(clip, i, "yuv420p"));
  }
  // The RGBA frame of the same instant is another frame, from another decoder.
  auto rgba = decode_frame_at(clip, 2.0 / 30.0);
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_FALSE(rgba->planar);
  EXPECT_EQ(rgba->byte_size(), 64u * 48u * 4u);
  EXPECT_EQ(decoder_pool_snapshot().size(), 2u);
  EXPECT_EQ(ffmpeg_starts(), 2u);

  // Planes only for 8-bit 4:2:0 BT.709 or BT.601 files of even sides.
  const auto file = [](std::uint32_t w, std::uint32_t h, std::string space, std::string format) {
    return VideoProbe{w, h, 30.0, 1.0, std::move(space), std::move(format)};
  };
  EXPECT_TRUE(planar_decodable(file(64, 48, "bt709", "yuv420p")));
  EXPECT_TRUE(planar_decodable(file(1920, 1080, "", "yuv420p")));
  EXPECT_TRUE(planar_decodable(file(640, 480, "", "yuv420p")));  // read as BT.601
  EXPECT_TRUE(planar_decodable(file(64, 48, "smpte170m", "yuv420p")));
  EXPECT_FALSE(planar_decodable(file(64, 48, "bt2020nc", "yuv420p")));
  EXPECT_FALSE(planar_decodable(file(64, 48, "bt709", "yuva420p")));
  EXPECT_FALSE(planar_decodable(file(64, 48, "bt709", "yuv420p10le")));
  EXPECT_FALSE(planar_decodable(file(63, 48, "bt709", "yuv420p")));
}

// An untagged standard-definition file reads as BT.601; its planes come
// converted to BT.709, so that they show the colours its RGBA frames show.
TEST_F(DecodeTest, BT601PlanesComeAsBT709) {
  const fs::path clip = made_media("sd.mkv", {"-f", "lavfi", "-i", "color=c=0xc03070:size=64x48:rate=30:duration=1",
                                              "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
  auto planes = decode_frame_at(clip, 0.0, true);
  ASSERT_TRUE(planes) << planes.error();
  auto rgba = decode_frame_at(clip, 0.0);
  ASSERT_TRUE(rgba) << rgba.error();
  const std::size_t at = 24 * 64 + 32;  // the middle, where chroma is flat
  const double y = (*planes->pixels)[at] - 16.0, u = (*planes->pixels)[64 * 48 + 12 * 32 + 16] - 128.0,
               v = (*planes->pixels)[64 * 48 + 32 * 24 + 12 * 32 + 16] - 128.0;
  // BT.709, video range, to 8-bit RGB.
  const double rgb[3] = {1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.533 * v, 1.164 * y + 2.112 * u};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], (*rgba->pixels)[at * 4 + c], 2.5) << "channel " << c;
}

TEST_F(DecodeTest, ProbeWithoutRateDecodesAtThirtyFramesPerSecond) {
  const std::string canned =
      R"({"streams":[{"codec_type":"video","width":64,"height":48,"r_frame_rate":"0/0","avg_frame_rate":"N/A"}],)"
      R"("format":{"duration":"2.000000"}})";
  std::ofstream(dir_ / "canned.json") << canned;
  write_script(dir_ / "ffprobe", "cat '" + (dir_ / "canned.json").string() + "'\n");
  const fs::path clip = dir_ / "rateless.mkv";  // a path no other test has probed
  fs::copy_file(long_clip(), clip, fs::copy_options::overwrite_existing);
  auto probe = probe_video_file(clip);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ((*probe)->fps, 0.0);
  EXPECT_EQ(frame_at(clip, 0), reference_frame(clip, 0));
  auto frame = decode_frame_at(clip, 0.05);  // 1.5 frames: frame 2
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(*frame->pixels, reference_frame(clip, 2));
  EXPECT_EQ(pooled(clip)->next_frame, 3);
  reset_frame_decoding_state();
  fs::remove(clip);
}

TEST_F(DecodeTest, ASeventeenthFileEndsOnlyTheLeastRecentlyUsedDecoder) {
  // The probe is not what this is about: a canned report spares 17 ffprobe runs.
  std::ofstream(dir_ / "short.json")
      << R"({"streams":[{"codec_type":"video","width":64,"height":48,"r_frame_rate":"30/1"}]})";
  write_script(dir_ / "ffprobe", "cat '" + (dir_ / "short.json").string() + "'\n");
  std::vector<fs::path> clips;
  for (int i = 0; i < 17; ++i) {
    clips.push_back(dir_ / ("copy-" + std::to_string(i) + ".mkv"));
    fs::copy_file(short_clip(), clips.back(), fs::copy_options::overwrite_existing);
  }
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(decode_frame_at(clips[static_cast<std::size_t>(i)], 0.0));
  // Using copy 0 again makes copy 1 the one used longest ago.
  ASSERT_TRUE(decode_frame_at(clips[0], 1.0 / 30.0));
  const auto before = decoder_pool_snapshot();
  ASSERT_EQ(before.size(), 16u);
  ASSERT_EQ(before.front().file, *media_file_key(clips[1]));

  ASSERT_TRUE(decode_frame_at(clips[16], 0.0));
  const auto after = decoder_pool_snapshot();
  ASSERT_EQ(after.size(), 16u);
  EXPECT_FALSE(pooled(clips[1]));
  // The evicted ffmpeg was reaped; every other one runs on, untouched.
  EXPECT_TRUE(process::test::process_gone(before.front().pid));
  for (std::size_t i = 1; i < before.size(); ++i) {
    EXPECT_EQ(after[i - 1].pid, before[i].pid);
    EXPECT_FALSE(process::test::process_gone(before[i].pid));
  }
  EXPECT_EQ(ffmpeg_starts(), 17u);
  for (const auto& clip : clips) fs::remove(clip);
}

TEST_F(DecodeTest, ARewrittenFileGetsANewDecoderAndNewFrames) {
  const fs::path clip = dir_ / "rewritten.mkv";
  fs::copy_file(short_clip(), clip, fs::copy_options::overwrite_existing);
  const MediaFileKey old_key = *media_file_key(clip);
  const PixelBuffer old_frame = frame_at(clip, 3);
  // Other content and size at the same path: nothing of the old version serves it.
  fs::copy_file(long_clip(), clip, fs::copy_options::overwrite_existing);
  ASSERT_NE(*media_file_key(clip), old_key);
  EXPECT_EQ(frame_at(clip, 45), reference_frame(long_clip(), 45));
  EXPECT_EQ(ffmpeg_starts(), 2u);
  EXPECT_EQ(ffprobe_starts(), 2u);
  // The old version's decoder stays until it is the least recently used.
  const auto pool = decoder_pool_snapshot();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0].file, old_key);
  EXPECT_TRUE(frame_cache_contains(FrameKey{old_key, 3}));
  EXPECT_FALSE(old_frame.empty());
  fs::remove(clip);
}

// A time at or past the end of a file shows its last frame (the first instant
// of a reversed clip asks for the instant the file ends), from a fresh start,
// from a running decoder that reaches the end, and from the frame count once
// it is known.
TEST_F(DecodeTest, AtAndPastTheEndShowsTheLastFrame) {
  const fs::path clip = short_clip();  // frames 0 to 29, one second
  const PixelBuffer last = reference_frame(clip, 29);
  for (const double t : {1.0, 0.99, 29.6 / 30.0, 2.0, 1e6}) {
    SCOPED_TRACE(t);
    reset_frame_decoding_state();
    auto frame = decode_frame_at(clip, t);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(*frame->pixels, last);
  }
  // Reading on into the end, the decoder learns the frame count and the last
  // frame is the cached one: no other ffmpeg, then or for later times past the end.
  reset_frame_decoding_state();
  frame_at(clip, 28);
  const std::size_t starts = ffmpeg_starts();
  EXPECT_EQ(frame_at(clip, 29), last);
  EXPECT_EQ(frame_at(clip, 30), last);
  for (const double t : {1.0, 1.5, 3.0}) {
    auto frame = decode_frame_at(clip, t);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(*frame->pixels, last);
  }
  EXPECT_EQ(ffmpeg_starts(), starts);
  // Read on past the last frame without asking for it: found anew, once.
  reset_frame_decoding_state();
  frame_at(clip, 25);
  EXPECT_EQ(frame_at(clip, 31), last);
  const std::size_t learnt = ffmpeg_starts();
  EXPECT_EQ(frame_at(clip, 40), last);
  EXPECT_EQ(ffmpeg_starts(), learnt);
  // The pool stays usable.
  EXPECT_EQ(frame_at(clip, 3), reference_frame(clip, 3));
}

TEST_F(DecodeTest, RefusedTimesAndFiles) {
  const fs::path clip = long_clip();
  struct Case {
    double t;
    const char* message;
  };
  const Case cases[] = {
      {std::nan(""), "invalid seek time: NaN"},
      {std::numeric_limits<double>::infinity(), "invalid seek time: inf"},
      {-std::numeric_limits<double>::infinity(), "invalid seek time: -inf"},
      {-1.0, "invalid seek time: -1"},
      {-0.5, "invalid seek time: -0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto frame = decode_frame_at(clip, c.t);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), c.message);
  }
  EXPECT_EQ(ffmpeg_starts(), 0u);
  auto negative_zero = decode_frame_at(clip, -0.0);
  ASSERT_TRUE(negative_zero) << negative_zero.error();
  EXPECT_EQ(*negative_zero->pixels, reference_frame(clip, 0));
}

// Spaced times read in one pass give decode_frame_at's own pixels, for an
// intra-only clip and for one with B-frames and keyframes every 12 frames.
TEST_F(DecodeTest, SpacedFramesInOnePassAreDecodeFrameAtsFrames) {
  const fs::path inter = made_media("inter.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-c:v",
                                                  "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"});
  // Out of order, one repeated, one past the end (frame 150 of 60), one refused.
  const std::vector<double> times{1.5, 0.0, 0.5, 1.5, 5.0, -1.0, 1.0};
  for (const fs::path& clip : {long_clip(), inter}) {
    SCOPED_TRACE(clip.string());
    reset_frame_decoding_state();
    const std::size_t starts = ffmpeg_starts();
    std::vector<std::size_t> order;
    std::vector<std::expected<PixelBuffer, std::string>> got(
        times.size(), std::expected<PixelBuffer, std::string>(std::unexpect, "not delivered"));
    decode_frames_at(clip, times, [&](std::size_t i, std::expected<SampledFrame, std::string> frame) {
      order.push_back(i);
      if (!frame) {
        got[i] = std::unexpected(frame.error());
        return;
      }
      EXPECT_EQ(frame->width, 64u);
      EXPECT_EQ(frame->height, 48u);
      got[i] = PixelBuffer(frame->rgba.begin(), frame->rgba.end());
    });
    // The pass, and a decoder that finds the last frame for the time past the end.
    EXPECT_EQ(ffmpeg_starts(), starts + 2);
    EXPECT_TRUE(decoder_pool_snapshot().empty());
    EXPECT_EQ(frame_cache_stats().frames, 0u);
    EXPECT_EQ(order, (std::vector<std::size_t>{5, 1, 2, 6, 0, 3, 4}));
    ASSERT_FALSE(got[5]);
    EXPECT_EQ(got[5].error(), "invalid seek time: -1");
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u}) {
      SCOPED_TRACE(times[i]);
      ASSERT_TRUE(got[i]) << got[i].error();
      auto one = decode_frame_at(clip, times[i]);
      ASSERT_TRUE(one) << one.error();
      EXPECT_TRUE(*got[i] == *one->pixels);
    }
  }

  const fs::path missing = dir_ / "none.mkv";
  std::vector<std::string> messages;
  decode_frames_at(missing, times, [&](std::size_t, std::expected<SampledFrame, std::string> frame) {
    messages.push_back(frame ? "frame" : frame.error());
  });
  ASSERT_EQ(messages.size(), times.size());
  EXPECT_EQ(messages.back(), "video file not found: " + missing.string());
}

// Variable-rate clips: frame N (red 8 N) stands at (N + floor(N * N / 16)) / 30
// s, so the gaps grow from a thirtieth of a second to five thirtieths; the
// probe says 30 fps. Sample n of either function is the frame shown at
// n / 30 s (the last whose timestamp rounds to slot n or before), not the n-th
// decoded frame, and a time past the last frame shows the last frame; reading
// on from any of them gives the frames of the following slots.
TEST_F(DecodeTest, VariableRateSamplesAreTheFramesOfTheirInstants) {
  const std::string source = "color=c=black:s=32x24:r=30:d=1,format=rgb24,geq=r='N*8':g='255-N*8':b=128";
  const std::string steps = "setpts='(N+floor(N*N/16))/(30*TB)'";
  const fs::path clips[] = {
      made_media("vfr.mkv", {"-f", "lavfi", "-i", source, "-vf", steps, "-c:v", "ffv1"}),
      made_media("vfr.mp4", {"-f", "lavfi", "-i", source, "-vf", steps, "-fps_mode", "passthrough", "-c:v", "libx264",
                             "-bf", "2", "-g", "6", "-qp", "0", "-pix_fmt", "yuv420p"}),
  };
  struct Instant {
    double t;
    int frame;
  };
  const Instant instants[] = {{0.0, 0},  {0.16, 4}, {0.5, 9},  {1.0, 15},  {1.5, 20},
                              {2.0, 24}, {2.5, 27}, {2.7, 29}, {2.72, 29}, {2.9, 29}};
  std::vector<double> times;
  for (const Instant& instant : instants) times.push_back(instant.t);
  for (const fs::path& clip : clips) {
    SCOPED_TRACE(clip.filename().string());
    reset_frame_decoding_state();
    std::vector<std::expected<PixelBuffer, std::string>> got(
        times.size(), std::expected<PixelBuffer, std::string>(std::unexpect, "not delivered"));
    const std::size_t starts = ffmpeg_starts();
    decode_frames_at(clip, times, [&](std::size_t i, std::expected<SampledFrame, std::string> frame) {
      got[i] = frame ? std::expected<PixelBuffer, std::string>(PixelBuffer(frame->rgba.begin(), frame->rgba.end()))
                     : std::unexpected(frame.error());
    });
    // The pass, and a decoder for the last frame.
    EXPECT_EQ(ffmpeg_starts(), starts + 2);
    for (std::size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(times[i]);
      reset_frame_decoding_state();  // a fresh start, as spaced samples get
      const auto one = decode_frame_at(clip, times[i]);
      ASSERT_TRUE(got[i]) << got[i].error();
      ASSERT_TRUE(one) << one.error();
      EXPECT_TRUE(*got[i] == *one->pixels);
      EXPECT_NEAR((*got[i])[0], 8 * instants[i].frame, 3);
    }
    // One decoder reading on through slots 14 to 22 (frames 9 to 12).
    reset_frame_decoding_state();
    const int shown[] = {9, 9, 10, 10, 11, 11, 11, 12, 12};
    for (int slot = 14; slot <= 22; ++slot) {
      SCOPED_TRACE(slot);
      const PixelBuffer pixels = frame_at(clip, slot);
      ASSERT_FALSE(pixels.empty());
      EXPECT_NEAR(pixels[0], 8 * shown[slot - 14], 3);
    }
    EXPECT_EQ(decoder_pool_snapshot().size(), 1u);
  }
}

// More distinct frames than one pass takes: every frame of a 1,100-frame clip
// (each of its own colour), in two passes.
TEST_F(DecodeTest, ManyFramesTakeSeveralPasses) {
  const fs::path clip =
      made_media("many.mkv", {"-f", "lavfi", "-i",
                              "color=c=black:s=8x8:r=30,format=rgb24,geq=r='mod(N,256)':g='floor(N/256)*40':b=0",
                              "-frames:v", "1100", "-c:v", "ffv1"});
  process::SpawnRequest request;
  request.program = ffmpeg_->string();
  request.args = {"-hide_banner", "-loglevel", "error",    "-i",   clip.string(),
                  "-f",           "rawvideo",  "-pix_fmt", "rgba", "pipe:1"};
  request.stdout_mode = process::OutputMode::Pipe;
  const auto all = process::run_and_capture(request);
  ASSERT_TRUE(all && all->status.success());
  constexpr std::size_t kFrameBytes = 8 * 8 * 4;
  ASSERT_EQ(all->out.size(), 1100 * kFrameBytes);
  std::vector<double> times;
  for (int i = 1099; i >= 0; --i) times.push_back(i / 30.0);
  const std::size_t starts = ffmpeg_starts();
  std::size_t wrong = 0;
  std::size_t delivered = 0;
  decode_frames_at(clip, times, [&](std::size_t i, std::expected<SampledFrame, std::string> frame) {
    ++delivered;
    const std::size_t index = 1099 - i;
    if (!frame || frame->rgba.size() != kFrameBytes ||
        std::memcmp(frame->rgba.data(), all->out.data() + index * kFrameBytes, kFrameBytes) != 0) {
      ++wrong;
    }
  });
  EXPECT_EQ(delivered, 1100u);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ffmpeg_starts(), starts + 2);
}

// Names that ffmpeg and ffprobe would read as an option ("-i.mp4") or as a
// protocol ("concat:x.mp4" would read x.mp4, a clip of another size), given
// relative to the working folder, stay file names on every road.
TEST_F(DecodeTest, NamesThatLookLikeOptionsOrProtocolsStayFileNames) {
  const fs::path folder = dir_ / "names";
  fs::create_directories(folder);
  made_media("names/x.mp4",
             {"-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25:duration=1", "-c:v", "ffv1", "-f", "matroska"});
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  for (const char* name : {"-i.mp4", "concat:x.mp4"}) {
    SCOPED_TRACE(name);
    fs::copy_file(short_clip(), name, fs::copy_options::overwrite_existing);
    const auto probe = run_ffprobe(name);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_TRUE(*probe == short_clip_probe());
    const auto frame = decode_frame_at(name, 0.5);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(*frame->pixels, reference_frame(short_clip(), 15));
    const double times[] = {0.5};
    std::string sampled = "not delivered";
    decode_frames_at(name, times, [&](std::size_t, std::expected<SampledFrame, std::string> got) {
      sampled = !got ? got.error() : PixelBuffer(got->rgba.begin(), got->rgba.end()) == *frame->pixels ? "" : "other";
    });
    EXPECT_EQ(sampled, "");
  }
  fs::current_path(before);
}

TEST_F(DecodeTest, FilesThatCannotBeDecoded) {
  const auto missing = decode_frame_at(dir_ / "none.mkv", 0.0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "video file not found: " + (dir_ / "none.mkv").string());
  const auto folder = decode_frame_at(dir_, 0.0);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "video file not found: " + dir_.string());

  // An ffmpeg that cannot be started.
  write_script(dir_ / "ffmpeg", "");
  fs::permissions(dir_ / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
  const auto unstartable = decode_frame_at(long_clip(), 0.0);
  ASSERT_FALSE(unstartable);
  EXPECT_EQ(unstartable.error(), "failed to spawn ffmpeg: Permission denied");
  EXPECT_FALSE(pooled(long_clip()));
}

TEST_F(DecodeTest, ProbeCacheProbesEachFileVersionOnce) {
  const fs::path clip = dir_ / "probed.mkv";
  fs::copy_file(short_clip(), clip, fs::copy_options::overwrite_existing);
  auto first = probe_video_file(clip);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(**first == short_clip_probe());
  auto again = probe_video_file(clip);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(ffprobe_starts(), 1u);

  // Rewritten with other content and size: probed again.
  fs::copy_file(long_clip(), clip, fs::copy_options::overwrite_existing);
  auto rewritten = probe_video_file(clip);
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_EQ((*rewritten)->duration, 2.0);
  EXPECT_EQ(ffprobe_starts(), 2u);
  fs::remove(clip);
}

TEST_F(DecodeTest, FfprobeFailures) {
  const fs::path clip = long_clip();
  struct Case {
    const char* name;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"exit status", "printf '  no such codec \\n' >&2\nexit 3\n",
       "ffprobe failed for " + clip.string() + ": no such codec"},
      {"quiet failure", "exit 1\n", "ffprobe failed for " + clip.string() + ": "},
      {"not UTF-8", "printf '{\"a\":\"\\377\"}'\n",
       "ffprobe stdout was not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
      // 0x80 cannot follow 0xE0: invalid, although the output ends there.
      {"bad second byte at the end", "printf '{\"a\":\"\\340\\200'\n",
       "ffprobe stdout was not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
      {"cut short", "printf '{\"a\":\"\\360\\237\\230'\n",
       "ffprobe stdout was not valid UTF-8: incomplete utf-8 byte sequence from index 6"},
      {"not JSON", "printf 'nothing'\n", ""},
      {"killed", "kill -9 $$\n", "ffprobe failed for " + clip.string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_script(dir_ / "ffprobe", c.script);
    auto probe = run_ffprobe(clip);
    ASSERT_FALSE(probe);
    if (c.message.empty()) {
      EXPECT_TRUE(probe.error().starts_with("invalid ffprobe JSON: ")) << probe.error();
    } else {
      EXPECT_EQ(probe.error(), c.message);
    }
  }
  // A failed probe is not cached: the next request runs ffprobe again.
  const fs::path unprobed = dir_ / "unprobed.mkv";
  fs::copy_file(short_clip(), unprobed, fs::copy_options::overwrite_existing);
  write_script(dir_ / "ffprobe", "echo start >> '" + ffprobe_log_.string() + "'\nexit 1\n");
  EXPECT_FALSE(probe_video_file(unprobed));
  EXPECT_FALSE(probe_video_file(unprobed));
  EXPECT_EQ(ffprobe_starts(), 2u);
  fs::remove(unprobed);
}

TEST_F(DecodeTest, ThreadsDecodingAtOnceGetTheirOwnFrames) {
  const fs::path clips[] = {long_clip(), short_clip()};
  std::vector<PixelBuffer> wanted;
  for (std::int64_t i = 0; i < 4; ++i) wanted.push_back(reference_frame(clips[i % 2], i));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::int64_t i = 0; i < 4; ++i) {
        auto frame = decode_frame_at(clips[i % 2], static_cast<double>(i) / 30.0);
        if (!frame || *frame->pixels != wanted[static_cast<std::size_t>(i)]) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace zelvane::media_decode
