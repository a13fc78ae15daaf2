// Media as people bring it, made here by ffmpeg the way phones, cameras and
// screen recorders make it: portrait clips, variable rates, transport streams
// that start late, animated GIFs, video with alpha, single pictures, cover
// art, a photo with an orientation tag and a reversed clip. Each file's
// pictures through the decoder, the preview and a short export, against
// ffmpeg's own decoding of the same instants from the file's start (turned
// upright, at the file's rate).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "render_test_support.h"
#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/image_decode/image_source.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace md = media_decode;
using project_model::JsonValue;

constexpr std::uint8_t kBackground[3] = {0x33, 0x66, 0x99};
constexpr std::int64_t kSecond = 1'000'000;

// A moving test picture: every frame is shifted from the one before, so a
// frame off by one scores far below the floors.
std::string moving(int width, int height, int rate, const char* then = "") {
  return "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + std::to_string(rate) +
         ":d=2,scroll=horizontal=0.02" + then;
}
// Alpha rising from 64 on the left to 255 on the right.
constexpr const char* kAlphaRamp = ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='64+191*X/W'";

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

std::vector<std::uint8_t> run_ffmpeg(const std::vector<std::string>& args) {
  process::SpawnRequest r;
  r.program = "ffmpeg";
  r.args = {"-nostdin", "-v", "error"};
  r.args.insert(r.args.end(), args.begin(), args.end());
  r.stdout_mode = process::OutputMode::Pipe;
  auto run = process::run_and_capture(r);
  if (!run || !run->status.success()) return {};
  return {run->out.begin(), run->out.end()};
}

// The frames ffmpeg gives as RGBA, cut into pictures of width x height.
std::vector<Picture> frames_of(const std::vector<std::string>& args, std::uint32_t width, std::uint32_t height) {
  const auto bytes = run_ffmpeg(args);
  const std::size_t size = std::size_t{width} * height * 4;
  std::vector<Picture> out;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    out.push_back({width, height, {bytes.begin() + at, bytes.begin() + at + size}});
  }
  return out;
}

// PSNR of the first `channels` channels; infinity when equal, 0 when the sizes differ.
double psnr(const Picture& a, const Picture& b, int channels) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 0;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = 0; c < channels; ++c) {
      const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
      sum += d * d;
      ++n;
    }
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// The picture over the scene's background, as the frame shows it.
Picture over_background(const Picture& p) {
  Picture out = p;
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const int a = p.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      out.rgba[i + c] = std::uint8_t((p.rgba[i + c] * a + kBackground[c] * (255 - a) + 127) / 255);
    out.rgba[i + 3] = 255;
  }
  return out;
}

// A JPEG's orientation tag: an EXIF segment put right after its start marker.
bool tag_orientation(const fs::path& jpeg, std::uint16_t orientation) {
  std::ifstream in(jpeg, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2) return false;
  std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
  tiff += char(orientation & 0xff);
  tiff += char(orientation >> 8);
  tiff += std::string(6, '\0');  // value padding, then no next directory
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  const std::string segment = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
  std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << bytes.substr(0, 2) + segment + bytes.substr(2);
  return true;
}

struct Medium {
  const char* name;
  const char* file;
  // ffmpeg runs that make the file; an argument starting with "@" names a file of the folder.
  std::vector<std::vector<std::string>> made;
  std::uint32_t width, height;  // as shown
  double fps;                   // what the probe answers, to within 0.5; 0 for a still
  const char* element = "video";
  std::vector<std::string> reference_decoder = {};  // before the reference's "-i"
  std::uint16_t orientation_tag = 0;                // EXIF orientation written into a JPEG
  bool reversed = false;                            // the clip plays backwards, untrimmed (2 s)
  double decode_floor = 45, preview_floor = 32, export_floor = 26;
};

void PrintTo(const Medium& m, std::ostream* out) { *out << m.name; }

std::vector<std::string> encode(const std::string& source, std::vector<std::string> codec, const char* file) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", source};
  args.insert(args.end(), codec.begin(), codec.end());
  args.emplace_back(file);
  return args;
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};

std::vector<std::vector<std::string>> rotated(const char* file, const char* degrees) {
  return {encode(moving(64, 36, 30), kH264, "@upright.mp4"),
          {"-i", "@upright.mp4", "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + degrees, file}};
}

// A phone's variable-rate clip: 30 frames a second, each a little late, in
// a 1/600 time scale written as the stream's own.
std::vector<std::vector<std::string>> variable_rate(const char* file, const char* timescale) {
  return {encode("testsrc2=s=64x36:r=30:d=2,scroll=horizontal=0.02,settb=1/600,setpts='N*20+mod(N*N*37,19)'",
                 {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-enc_time_base", "1/600",
                  "-video_track_timescale", timescale},
                 file)};
}

const Medium kMedia[] = {
    {.name = "H264",
     .file = "plain.mp4",
     .made = {encode(moving(64, 36, 30), kH264, "@plain.mp4")},
     .width = 64,
     .height = 36,
     .fps = 30},
    {.name = "Portrait90", .file = "r90.mp4", .made = rotated("@r90.mp4", "90"), .width = 36, .height = 64, .fps = 30},
    {.name = "Turned180",
     .file = "r180.mp4",
     .made = rotated("@r180.mp4", "180"),
     .width = 64,
     .height = 36,
     .fps = 30},
    {.name = "Portrait270",
     .file = "r270.mp4",
     .made = rotated("@r270.mp4", "270"),
     .width = 36,
     .height = 64,
     .fps = 30},
    {.name = "VariableRate600",
     .file = "vfr600.mp4",
     .made = variable_rate("@vfr600.mp4", "600"),
     .width = 64,
     .height = 36,
     .fps = 30},
    {.name = "VariableRate90000",
     .file = "vfr90k.mp4",
     .made = variable_rate("@vfr90k.mp4", "90000"),
     .width = 64,
     .height = 36,
     .fps = 30},
    // A camcorder's MPEG-2 transport stream, starting at 10 s, B-frames in short GOPs.
    {.name = "CamcorderTs",
     .file = "cam.mts",
     .made = {encode(moving(64, 36, 25),
                     {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "2", "-output_ts_offset", "10"},
                     "@cam.mts")},
     .width = 64,
     .height = 36,
     .fps = 25},
    // A screen recording's GIF: a palette of its own colours, not dithered
    // (dither noise is finer than a 4:2:0 export holds, in ffmpeg's own too).
    {.name = "AnimatedGif",
     .file = "anim.gif",
     .made = {encode(moving(64, 36, 20, ",split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none"), {},
                     "@anim.gif")},
     .width = 64,
     .height = 36,
     .fps = 20},
    // ProRes 4444 with its alpha channel all opaque, as most are exported; its
    // 4:4:4 chroma is more than a 4:2:0 export holds.
    {.name = "ProRes4444Alpha",
     .file = "prores.mov",
     .made = {encode(moving(64, 36, 30), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
                     "@prores.mov")},
     .width = 64,
     .height = 36,
     .fps = 30,
     .export_floor = 22},
    {.name = "PngInMov",
     .file = "png.mov",
     .made = {encode(moving(64, 36, 30, kAlphaRamp), {"-c:v", "png"}, "@png.mov")},
     .width = 64,
     .height = 36,
     .fps = 30},
    // ffmpeg's own VP9 decoder drops the alpha side stream; libvpx keeps it.
    {.name = "Vp9AlphaWebm",
     .file = "alpha.webm",
     .made = {encode(moving(64, 36, 30, kAlphaRamp),
                     {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-b:v", "1M"},
                     "@alpha.webm")},
     .width = 64,
     .height = 36,
     .fps = 30,
     .reference_decoder = {"-c:v", "libvpx-vp9"}},
    // A photo through the video road, stored sideways with orientation 8.
    {.name = "JpegAsVideo",
     .file = "photo.jpg",
     .made = {encode(moving(36, 64, 1, ",transpose=clock"), {"-frames:v", "1", "-q:v", "2", "-pix_fmt", "yuvj420p"},
                     "@photo.jpg")},
     .width = 36,
     .height = 64,
     .fps = 0,
     .orientation_tag = 8},
    {.name = "Mp3CoverArt",
     .file = "song.mp3",
     .made = {encode(moving(48, 48, 1), {"-frames:v", "1", "-q:v", "2"}, "@cover.jpg"),
              {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i", "@cover.jpg", "-map", "0:a", "-map", "1:v",
               "-c:v", "copy", "-disposition:v", "attached_pic", "@song.mp3"}},
     .width = 48,
     .height = 48,
     .fps = 0},
    // A phone's portrait photo, stored sideways with orientation 6. Its chroma
    // at full resolution (4:2:0 would measure the two JPEG decoders' chroma
    // upsampling, not the picture) is more than a 4:2:0 export holds: ffmpeg's
    // own conversion of it scores 25.6 dB.
    {.name = "PhotoOrientation6",
     .file = "side.jpg",
     .made = {encode(moving(36, 64, 1, ",transpose=cclock"), {"-frames:v", "1", "-q:v", "2", "-pix_fmt", "yuvj444p"},
                     "@side.jpg")},
     .width = 36,
     .height = 64,
     .fps = 0,
     .element = "image",
     .orientation_tag = 6,
     .export_floor = 22},
    {.name = "ReversedClip",
     .file = "reversed.mp4",
     .made = {encode(moving(64, 36, 30), kH264, "@reversed.mp4")},
     .width = 64,
     .height = 36,
     .fps = 30,
     .reversed = true},
};

class BroughtMediaTest : public ::testing::TestWithParam<Medium> {
 protected:
  static void SetUpTestSuite() {
    auto r = frame_render::create_frame_renderer();
    gpu_error_ = r ? "" : r.error();
    ::unsetenv("FFMPEG_PATH");
    (void)export_pipeline::probe_hw_encoders();
    dir_ = fs::temp_directory_path() / ("zelvane-brought-media-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    if (!gpu_error_.empty()) GTEST_SKIP() << "no GPU renderer: " << gpu_error_;
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    const Medium& m = GetParam();
    file_ = dir_ / m.file;
    // Made once for the three roads.
    for (auto args : fs::exists(file_) ? std::vector<std::vector<std::string>>{} : m.made) {
      for (auto& a : args) {
        if (a.starts_with("@")) a = (dir_ / a.substr(1)).string();
      }
      args.insert(args.begin(), "-y");
      run_ffmpeg(args);
    }
    ASSERT_TRUE(fs::exists(file_)) << "ffmpeg could not make " << m.file;
    if (m.orientation_tag != 0 && !tagged_.contains(m.file)) {
      ASSERT_TRUE(tag_orientation(file_, m.orientation_tag));
      tagged_.insert(m.file);
    }

    std::vector<std::string> args = m.reference_decoder;
    args.insert(args.end(), {"-i", file_.string(), "-map", "0:v:0"});
    std::string filter = m.fps > 0 ? "fps=" + rate_text() : "null";
    args.insert(args.end(), {"-vf", filter});
    if (m.fps == 0) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    reference_ = frames_of(args, m.width, m.height);
    ASSERT_FALSE(reference_.empty()) << "ffmpeg decoded nothing of " << m.file;
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // The rate the file's frames are counted at (a still has none).
  std::string rate_text() const {
    auto probe = md::probe_video_file(file_);
    return probe ? (*probe)->rate : "";
  }

  // ffmpeg's picture of the file at `source` ticks: its frame of that slot, the last one past the end.
  const Picture& reference_at(std::int64_t source) const {
    const double fps = GetParam().fps > 0 ? md::probe_video_file(file_).value()->fps : 0;
    const auto slot = md::frame_index_at(double(source) / kSecond, fps);
    return reference_[std::clamp<std::int64_t>(fps > 0 ? slot : 0, 0, std::int64_t(reference_.size()) - 1)];
  }

  // Where the clip at scene time `t` reads its file.
  std::int64_t source_time(std::int64_t t) const { return GetParam().reversed ? 2 * kSecond - t : t; }

  JsonValue project(std::int64_t duration) const {
    const Medium& m = GetParam();
    JsonValue element = test::visual_element(m.element, "clip", "file");
    element["duration"] = m.reversed ? 2 * kSecond : duration;
    if (m.reversed) element["isReversed"] = true;
    JsonValue doc = test::project_doc("p", test::color_background("#336699"), JsonValue::array({element}),
                                      JsonValue::array(), m.width, m.height);
    doc["metadata"]["duration"] = duration;
    return doc;
  }

  // One cell of the table: the row's worst PSNR on this road.
  void report(const char* road, double worst) const {
    std::printf("[ table ] %-18s %-8s %s dB\n", GetParam().name, road,
                std::isinf(worst) ? "inf" : fmt::format("{:.1f}", worst).c_str());
  }

  static inline fs::path dir_;
  static inline std::string gpu_error_;
  static inline std::set<std::string> tagged_;
  fs::path file_;
  std::vector<Picture> reference_;
};

TEST_P(BroughtMediaTest, DecodedFramesAreFfmpegsOwn) {
  const Medium& m = GetParam();
  if (m.element != std::string_view("image")) {
    auto probe = md::probe_video_file(file_);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ((*probe)->width, m.width);
    EXPECT_EQ((*probe)->height, m.height);
    EXPECT_NEAR((*probe)->fps, m.fps, 0.5);
    EXPECT_EQ((*probe)->still, m.fps == 0);
  }
  // Consecutive frames in one decoder, jumps both ways, the end and past it.
  const double instants[] = {0, 0.41, 0.44, 0.47, 0.62, 1.2, 0.5, 1.83, 1.99, 2.0, 2.4};
  double worst = std::numeric_limits<double>::infinity();
  for (const double t : instants) {
    SCOPED_TRACE("at " + std::to_string(t) + " s");
    Picture got;
    if (m.element == std::string_view("image")) {
      auto image = image_decode::decode_image_file(file_.string(), *image_decode::file_signature(file_.string()));
      ASSERT_TRUE(image) << image.error();
      got = {image->width, image->height, *image->pixels};
    } else {
      auto frame = md::decode_frame_at(file_, t);
      ASSERT_TRUE(frame) << frame.error();
      got = {frame->width, frame->height, *frame->pixels};
    }
    const double score = psnr(got, reference_at(std::llround(t * kSecond)), 4);
    EXPECT_GE(score, m.decode_floor);
    worst = std::min(worst, score);
  }
  report("decode", worst);
}

TEST_P(BroughtMediaTest, ThePreviewShowsThem) {
  const Medium& m = GetParam();
  test::RenderRoad road;
  auto init = road.init();
  if (!init.ok()) GTEST_SKIP() << "no GPU renderer: " << init.text;
  double worst = std::numeric_limits<double>::infinity();
  for (const std::int64_t t : std::initializer_list<std::int64_t>{0, 470'000, 1'200'000, 620'000, 1'830'000}) {
    SCOPED_TRACE("at " + std::to_string(t) + " us");
    JsonValue args{{"mediaTimeTicks", t},
                   {"project", project(10 * kSecond)},
                   {"forcePixels", true},
                   {"mediaPaths", {{"file", file_.string()}}}};
    auto answer = road.frame(std::move(args));
    ASSERT_TRUE(answer.ok()) << answer.text;
    const auto reply = test::parse_reply(answer.bytes);
    const double score =
        psnr({reply.width, reply.height, reply.pixels}, over_background(reference_at(source_time(t))), 3);
    EXPECT_GE(score, m.preview_floor);
    worst = std::min(worst, score);
  }
  report("preview", worst);
}

TEST_P(BroughtMediaTest, AShortExportHoldsThem) {
  const Medium& m = GetParam();
  export_pipeline::ExportConfig config;
  config.width = m.width;
  config.height = m.height;
  config.fps = {30, 1};
  config.crf = 12;
  std::vector<std::int64_t> times;
  export_jobs::ExportHooks hooks{[&](const export_jobs::ExportProgress& e) {
                                   if (e.kind == export_jobs::ExportProgress::Kind::Frame) times.push_back(e.time);
                                 },
                                 [] { return false; }, [](const std::string&) {}, true};
  const fs::path out = dir_ / (std::string(m.name) + ".mp4");
  auto bytes =
      export_jobs::run_export_job(project(kSecond), "s1", config, out.string(), {{"file", file_.string()}}, hooks);
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto frames =
      frames_of({"-i", out.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}, m.width, m.height);
  ASSERT_EQ(frames.size(), m.reversed ? 60u : 30u);
  ASSERT_EQ(times.size(), frames.size());
  double worst = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double score = psnr(frames[i], over_background(reference_at(source_time(times[i]))), 3);
    EXPECT_GE(score, m.export_floor) << "frame " << i;
    worst = std::min(worst, score);
  }
  report("export", worst);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BroughtMediaTest, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zelvane::desktop
