#pragma once
// The composites of the export and preview benchmarks: 1920 x 1080, 30/1, 10 s,
// over the same media.
//
// The first (bench_project): clip A (testsrc2) full length on the main track;
// clip B (mandelbrot) on an overlay track, half size in the bottom-right
// quadrant at 50% opacity from 4 to 7 s, then full frame from 6 to 10 s in
// sync after a 1 s cross-dissolve; the title "COMPOSITE BENCH" from 0 to 3 s
// on a 50% black plate. Every layer is an upright picture.
//
// The second (second_project), what editors use every day: clip A with a
// Gaussian blur (the effect's default amount) from 0 to 3 s under the title
// "SECOND COMPOSITE" with a hard drop shadow; clip B as picture-in-picture at
// 40%, turned 15 degrees, at 80% opacity from 3 to 6 s; then B full frame from
// 6 to 10 s (its source from 3 s), wiped in from the left over A in 1 s.
//
// A 440 / 660 Hz 48 kHz stereo tone is the WAV of both. The media are made
// with ffmpeg's lavfi sources on first use (once), in a temporary folder
// removed at exit.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "zelvane/desktop/render/preview_cache.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/media_decode/test_support.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop::bench {

namespace fs = std::filesystem;
namespace ep = export_pipeline;
namespace md = media_decode;
using project_model::JsonValue;

constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr std::int64_t kSecond = 1'000'000;

struct Media {
  fs::path dir;
  bool ok = false;
  Media() {
    dir = fs::temp_directory_path() / ("zelvane-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ok = md::test::run_ffmpeg_quietly({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                       (dir / "a.mp4").string()}) &&
         md::test::run_ffmpeg_quietly({"-f", "lavfi", "-i", "mandelbrot=size=960x540:rate=30", "-t", "7", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                       (dir / "b.mp4").string()}) &&
         md::test::run_ffmpeg_quietly(
             {"-f", "lavfi", "-i", "color=c=black:s=16x16", "-frames:v", "1", (dir / "plate.png").string()}) &&
         md::test::run_ffmpeg_quietly({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-f",
                                       "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=10",
                                       "-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo",
                                       (dir / "tone.wav").string()});
  }
  ~Media() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// CPU seconds of this process's threads, and of the children it reaped when
// `children`.
inline double cpu_seconds(bool children = true) {
  const auto seconds = [](int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  return seconds(RUSAGE_SELF) + (children ? seconds(RUSAGE_CHILDREN) : 0.0);
}

inline Media& media() {
  static Media m;
  return m;
}

inline JsonValue element(std::string_view type, std::string_view id, std::int64_t start, std::int64_t duration,
                         JsonValue extra = JsonValue::object()) {
  JsonValue e{{"type", type},         {"id", id},       {"name", id},   {"startTime", start},
              {"duration", duration}, {"trimStart", 0}, {"trimEnd", 0}, {"params", JsonValue::object()}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

inline JsonValue track(std::string_view id, JsonValue elements, std::string_view type = "video") {
  return JsonValue{{"type", type}, {"id", id}, {"name", id}, {"elements", std::move(elements)}};
}

inline JsonValue bench_project() {
  const JsonValue quarter{{"transform.scaleX", 0.5},
                          {"transform.scaleY", 0.5},
                          {"transform.positionX", kW / 4},
                          {"transform.positionY", kH / 4},
                          {"opacity", 0.5}};
  JsonValue clip_b = JsonValue::array(
      {element("video", "b-quarter", 4 * kSecond, 3 * kSecond, {{"mediaId", "b"}, {"params", quarter}}),
       element(
           "video", "b-full", 6 * kSecond, 4 * kSecond,
           {{"mediaId", "b"},
            {"trimStart", 2 * kSecond},  // in sync with b-quarter
            {"transitions",
             JsonValue::array(
                 {{{"id", "dissolve-in"}, {"type", "cross-dissolve"}, {"duration", 1.0}, {"direction", "in"}}})}})});
  JsonValue plate =
      element("image", "plate", 0, 3 * kSecond,
              {{"mediaId", "plate"},
               {"params", {{"transform.scaleX", 16.0 / 9.0}, {"transform.scaleY", 0.2}, {"opacity", 0.5}}}});
  JsonValue title = element("text", "title", 0, 3 * kSecond,
                            {{"params", {{"content", "COMPOSITE BENCH"}, {"fontSize", 48}, {"color", "#ffffff"}}}});
  title.erase("trimStart");
  title.erase("trimEnd");
  JsonValue scene{
      {"id", "s1"},
      {"name", "Bench"},
      {"isMain", true},
      {"createdAt", ""},
      {"updatedAt", ""},
      {"bookmarks", JsonValue::array()},
      {"tracks",
       {{"main", track("main", JsonValue::array({element("video", "a", 0, 10 * kSecond, {{"mediaId", "a"}})}))},
        {"overlay", JsonValue::array({track("title", JsonValue::array({title}), "text"),
                                      track("plate", JsonValue::array({plate})), track("b", clip_b)})},
        {"audio", JsonValue::array()}}}};
  return JsonValue{{"metadata",
                    {{"id", "bench"},
                     {"name", "Composite bench"},
                     {"duration", 10 * kSecond},
                     {"createdAt", ""},
                     {"updatedAt", ""}}},
                   {"currentSceneId", "s1"},
                   {"version", 1},
                   {"settings",
                    {{"fps", {{"numerator", 30}, {"denominator", 1}}},
                     {"canvasSize", {{"width", kW}, {"height", kH}}},
                     {"background", {{"type", "color"}, {"color", "#000000"}}}}},
                   {"scenes", JsonValue::array({scene})}};
}

// The second composite's B as picture-in-picture: its centre and scale.
constexpr float kPipScale = 0.4f, kPipRotation = 15.0f, kPipOpacity = 0.8f;
constexpr int kPipCenterX = 1400, kPipCenterY = 310;
// The title's hard shadow, in output pixels.
constexpr int kShadowOffset = 6;
constexpr double kShadowOpacity = 0.8;

inline JsonValue second_project() {
  JsonValue doc = bench_project();
  JsonValue& tracks = doc["scenes"][0]["tracks"];
  const JsonValue blur = JsonValue::array({{{"id", "blur"},
                                            {"type", "gaussian-blur"},
                                            {"params", JsonValue::object()},
                                            {"timing", {{"placement", "intro"}, {"duration", 3.0}}}}});
  tracks["main"] =
      track("main", JsonValue::array({element("video", "a", 0, 10 * kSecond, {{"mediaId", "a"}, {"effects", blur}})}));
  JsonValue title = element("text", "title", 0, 3 * kSecond,
                            {{"params", {{"content", "SECOND COMPOSITE"}, {"fontSize", 10}, {"color", "#ffffff"}}},
                             {"dropShadow",
                              {{"color", "#000000"},
                               {"opacity", kShadowOpacity},
                               {"offsetX", kShadowOffset},
                               {"offsetY", kShadowOffset},
                               {"blur", 0}}}});
  title.erase("trimStart");
  title.erase("trimEnd");
  const JsonValue pip{{"transform.scaleX", kPipScale},
                      {"transform.scaleY", kPipScale},
                      {"transform.positionX", kPipCenterX - static_cast<int>(kW) / 2},
                      {"transform.positionY", kPipCenterY - static_cast<int>(kH) / 2},
                      {"transform.rotate", kPipRotation},
                      {"opacity", kPipOpacity}};
  JsonValue clip_b = JsonValue::array(
      {element("video", "b-pip", 3 * kSecond, 3 * kSecond, {{"mediaId", "b"}, {"params", pip}}),
       element("video", "b-full", 6 * kSecond, 4 * kSecond,
               {{"mediaId", "b"},
                {"trimStart", 3 * kSecond},
                {"transitions",
                 JsonValue::array(
                     {{{"id", "wipe-in"}, {"type", "wipe-left"}, {"duration", 1.0}, {"direction", "in"}}})}})});
  tracks["overlay"] = JsonValue::array({track("title", JsonValue::array({title}), "text"), track("b", clip_b)});
  doc["metadata"]["id"] = "bench-second";
  return doc;
}

inline ep::ExportConfig bench_config() {
  ep::ExportConfig c;
  c.width = kW;
  c.height = kH;
  c.fps = {30, 1};
  c.format = ep::ExportFormat::Mp4;
  c.rate_control = ep::RateControl::Crf;
  c.crf = 20;
  c.export_with_audio = true;
  c.audio_wav_path = (media().dir / "tone.wav").string();
  return c;
}


// The scene cut to its first `seconds` (the project duration and every end).
inline JsonValue cut(JsonValue doc, std::int64_t seconds) {
  doc["metadata"]["duration"] = seconds * kSecond;
  for (auto& t : doc["scenes"][0]["tracks"]["overlay"]) {
    auto& elements = t["elements"];
    JsonValue kept = JsonValue::array();
    for (auto& e : elements) {
      const std::int64_t start = e["startTime"].get<std::int64_t>();
      if (start >= seconds * kSecond) continue;
      e["duration"] = std::min(e["duration"].get<std::int64_t>(), seconds * kSecond - start);
      kept.push_back(e);
    }
    elements = kept;
  }
  doc["scenes"][0]["tracks"]["main"]["elements"][0]["duration"] = seconds * kSecond;
  return doc;
}

inline project_model::MediaPathMap bench_media_paths() {
  return {{"a", (media().dir / "a.mp4").string()},
          {"b", (media().dir / "b.mp4").string()},
          {"plate", (media().dir / "plate.png").string()}};
}

}  // namespace zelvane::desktop::bench
