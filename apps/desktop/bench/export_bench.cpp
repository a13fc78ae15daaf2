// A whole export of the bundled benchmark project, beside its content floor:
//
//   BM_Export/S       run_export_job of the first S seconds: 1920 x 1080,
//                     30/1, mp4, crf 20, the WAV muxed; reports frames per
//                     second and the frame buffers the run allocated
//   BM_ReencodeFloor/S  ffmpeg alone re-encoding the finished output with the
//                     same encoder arguments (decode + encode, no rendering):
//                     what the export cannot beat
//
// The project: clip A (testsrc2) full length on the main track; clip B
// (mandelbrot) on an overlay track, half size in the bottom-right quadrant at
// 50% opacity from 4 to 7 s, then full frame from 6 to 10 s in sync after a
// 1 s cross-dissolve; the title "COMPOSITE BENCH" from 0 to 3 s on a 50%
// black plate; a 440 / 660 Hz 48 kHz stereo tone as the WAV. The media are
// made with ffmpeg's lavfi sources when the binary starts (once), in a
// temporary folder removed at exit. S = 10 is the full project; S = 2 a quick run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "zelvane/desktop/export/export_runner.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/media_decode/test_support.h"
#include "zelvane/process/process.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/test_support.h"

namespace zelvane::desktop {
namespace {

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
         md::test::run_ffmpeg_quietly({"-f", "lavfi", "-i", "mandelbrot=size=960x540:rate=30", "-t", "6", "-pix_fmt",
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

Media& media() {
  static Media m;
  return m;
}

JsonValue element(std::string_view type, std::string_view id, std::int64_t start, std::int64_t duration,
                  JsonValue extra = JsonValue::object()) {
  JsonValue e{{"type", type},         {"id", id},       {"name", id},   {"startTime", start},
              {"duration", duration}, {"trimStart", 0}, {"trimEnd", 0}, {"params", JsonValue::object()}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

JsonValue track(std::string_view id, JsonValue elements, std::string_view type = "video") {
  return project_model::test::track_doc(type, id, id, std::move(elements));
}

JsonValue bench_project() {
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
  namespace pt = project_model::test;
  return pt::ProjectDoc{
      .id = "bench",
      .name = "Composite bench",
      .duration = 10 * kSecond,
      .width = static_cast<int>(kW),
      .height = static_cast<int>(kH),
      .scene_name = "Bench",
      .main = track("main", JsonValue::array({element("video", "a", 0, 10 * kSecond, {{"mediaId", "a"}})})),
      .overlay = JsonValue::array({track("title", JsonValue::array({title}), "text"),
                                   track("plate", JsonValue::array({plate})), track("b", clip_b)})}
      .build();
}

ep::ExportConfig bench_config() {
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

fs::path output_path(std::int64_t seconds) { return media().dir / ("out-" + std::to_string(seconds) + ".mp4"); }

// The scene cut to its first `seconds` (the project duration and every end).
JsonValue cut(JsonValue doc, std::int64_t seconds) {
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

void BM_Export(benchmark::State& st) {
  if (!media().ok) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  const JsonValue doc = cut(bench_project(), st.range(0));
  const MediaPathMap paths{{"a", (media().dir / "a.mp4").string()},
                           {"b", (media().dir / "b.mp4").string()},
                           {"plate", (media().dir / "plate.png").string()}};
  std::uint64_t frames = 0, buffers = 0;
  double seconds = 0;
  for (auto _ : st) {
    ExportHooks hooks{[&](const ExportProgress& e) {
                        if (e.kind == ExportProgress::Kind::Started) frames = e.frame_total;
                        if (e.kind == ExportProgress::Kind::Done) buffers = e.frame_buffers;
                      },
                      [] { return false; }, [](const std::string&) {}};
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes =
        run_export_job(doc, std::string("s1"), bench_config(), output_path(st.range(0)).string(), paths, hooks);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!bytes) {
      st.SkipWithError(bytes.error().message().c_str());
      return;
    }
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(frames * st.iterations()) / seconds);
  st.counters["frames"] = static_cast<double>(frames);
  st.counters["frame_buffers"] = static_cast<double>(buffers);
}

// ffmpeg decoding the finished output and encoding it again with the export's
// own encoder arguments (the raw-frame input replaced by the file).
void BM_ReencodeFloor(benchmark::State& st) {
  const fs::path output = output_path(st.range(0));
  if (!fs::exists(output)) {
    st.SkipWithError("run BM_Export first (same seconds)");
    return;
  }
  const fs::path again = media().dir / "again.mp4";
  std::vector<std::string> args = ep::video_encoder_command(bench_config(), again.string());
  // "ffmpeg" "-y" "-f" "rawvideo" "-pix_fmt" "rgba" "-s" WxH "-r" R "-i" "pipe:0" ... -> "-y" "-i" FILE ...
  args.erase(args.begin() + 2, args.begin() + 12);
  args.insert(args.begin() + 2, {"-i", output.string(), "-an"});
  args.erase(args.begin());
  std::uint64_t frames = static_cast<std::uint64_t>(st.range(0)) * 30;
  double seconds = 0;
  for (auto _ : st) {
    process::SpawnRequest r;
    r.program = "ffmpeg";
    r.args = args;
    const auto t0 = std::chrono::steady_clock::now();
    auto run = process::run_and_capture(r);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!run || !run->status.success()) {
      st.SkipWithError("ffmpeg re-encode failed");
      return;
    }
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(frames * st.iterations()) / seconds);
}

BENCHMARK(BM_Export)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReencodeFloor)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zelvane::desktop
