// Whole exports of the benchmark composites (bench_composite.h), each beside
// its content floor, from one run:
//
//   BM_Export/S   export_jobs::run_export_job of the first S seconds of the first composite
//                 (1920 x 1080, 30/1, mp4, crf 20, the WAV muxed), then ffmpeg
//                 alone re-encoding the finished output with the export's own
//                 encoder arguments (decode + encode, no rendering): what the
//                 export cannot beat. Counters: fps and floor_fps, ratio
//                 (floor_fps / fps), cpu_s_per_frame (this process and every
//                 child it reaped, the pooled decoders included) beside the
//                 floor's, and the frame buffers the run allocated.
//   BM_ExportSecond/S  the same for the second composite (blur, turned
//                 picture-in-picture, wipe, shadowed title) beside its own floor.
//   BM_FilterGraph/S, BM_FilterGraphSecond/S  each composite drawn by an
//                 ffmpeg filter graph (the first without its title) and
//                 encoded alike: the peers' road.
//
// S = 10 is the full project; S = 2 a quick run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_composite.h"
#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop::bench {
namespace {

// The export's encoder arguments with the raw-frame input replaced by `input`
// (and, for a filter graph, its inputs and graph).
std::vector<std::string> encoder_args_from(const std::vector<std::string>& inputs, const fs::path& target) {
  std::vector<std::string> args = ep::video_encoder_command(bench_config(), target.string());
  // "ffmpeg" "-y" "-f" "rawvideo" "-pix_fmt" "rgba" "-s" WxH "-r" R "-i" "pipe:0" ... -> "-y" INPUTS ...
  args.erase(args.begin() + 2, args.begin() + 12);
  args.insert(args.begin() + 2, inputs.begin(), inputs.end());
  args.erase(args.begin());
  return args;
}

// Wall seconds of one ffmpeg run; none when it failed.
std::optional<double> time_ffmpeg(std::vector<std::string> args) {
  process::SpawnRequest r;
  r.program = "ffmpeg";
  r.args = std::move(args);
  const auto t0 = std::chrono::steady_clock::now();
  auto run = process::run_and_capture(r);
  if (!run || !run->status.success()) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::optional<double> reencode_seconds(const fs::path& output) {
  return time_ffmpeg(encoder_args_from({"-i", output.string(), "-an"}, media().dir / "again.mp4"));
}

// One export of `project` cut to the benchmark's seconds, then its floor.
void export_case(benchmark::State& st, const JsonValue& project, std::string_view name) {
  if (!media().ok) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  const JsonValue doc = cut(project, st.range(0));
  const fs::path output = media().dir / (std::string(name) + "-" + std::to_string(st.range(0)) + ".mp4");
  const project_model::MediaPathMap paths = bench_media_paths();
  std::uint64_t frames = 0, buffers = 0;
  double seconds = 0, floor_seconds = 0, cpu = 0, floor_cpu = 0;
  for (auto _ : st) {
    export_jobs::ExportHooks hooks{[&](const export_jobs::ExportProgress& e) {
                                     if (e.kind == export_jobs::ExportProgress::Kind::Started) frames = e.frame_total;
                                     if (e.kind == export_jobs::ExportProgress::Kind::Done) buffers = e.frame_buffers;
                                   },
                                   [] { return false; }, [](const std::string&) {}};
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = export_jobs::run_export_job(doc, std::string("s1"), bench_config(), output.string(), paths, hooks);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The pooled decoders are reaped so that their CPU time counts.
    md::reset_frame_decoding_state();
    cpu += cpu_seconds() - cpu0;
    if (!bytes) {
      st.SkipWithError(bytes.error().message().c_str());
      return;
    }
    const double floor_cpu0 = cpu_seconds();
    const auto floor = reencode_seconds(output);
    if (!floor) {
      st.SkipWithError("ffmpeg re-encode failed");
      return;
    }
    floor_cpu += cpu_seconds() - floor_cpu0;
    floor_seconds += *floor;
  }
  const double n = static_cast<double>(frames * st.iterations());
  st.counters["fps"] = n / seconds;
  st.counters["floor_fps"] = n / floor_seconds;
  st.counters["ratio"] = seconds / floor_seconds;
  st.counters["cpu_s_per_frame"] = cpu / n;
  st.counters["floor_cpu_s_per_frame"] = floor_cpu / n;
  st.counters["frames"] = static_cast<double>(frames);
  st.counters["frame_buffers"] = static_cast<double>(buffers);
}

void BM_Export(benchmark::State& st) { export_case(st, bench_project(), "first"); }
void BM_ExportSecond(benchmark::State& st) { export_case(st, second_project(), "second"); }

// B over A as the export draws it: B at its own size in the bottom-right
// quadrant at 50% from 4 to 7 s, then B scaled to the frame, faded in over
// 6-7 s; B's source runs from 0 at 4 s.
std::string filter_graph(std::int64_t seconds) {
  return "[1:v]setpts=PTS+4/TB,split[bq][bf];"
         "[bq]format=yuva420p,colorchannelmixer=aa=0.5[bqa];"
         "[bf]scale=1920:1080:flags=bilinear,format=yuva420p,fade=in:st=6:d=1:alpha=1[bfa];"
         "[0:v][bqa]overlay=960:540:eof_action=pass:enable='gte(t,4)*lt(t,7)'[ab];"
         "[ab][bfa]overlay=0:0:eof_action=pass:enable='gte(t,6)',trim=duration=" +
         std::to_string(seconds) + ",format=yuv420p[v]";
}

// The second composite: A blurred (sigma 3, the effect's default at 1080p)
// under the shadowed title to 3 s; B at 40% turned 15 degrees clockwise at
// 80% from 3 to 6 s; then B from its 3 s wiped in from the left (the xfade
// that shows B on the left of the edge is its "wiperight").
std::string second_filter_graph(std::int64_t seconds) {
  const std::string turn = "15*PI/180";
  return "[0:v]gblur=sigma=3:enable='lt(t,3)',"
         "drawtext=text='SECOND COMPOSITE':fontsize=120:fontcolor=white:shadowcolor=black@" +
         std::to_string(kShadowOpacity) + ":shadowx=" + std::to_string(kShadowOffset) +
         ":shadowy=" + std::to_string(kShadowOffset) +
         ":x=(w-tw)/2:y=(h-th)/2:enable='lt(t,3)'[at];"
         "[1:v]split[bp][bf];"
         "[bp]trim=duration=3,scale=768:432,format=rgba,colorchannelmixer=aa=" +
         std::to_string(kPipOpacity) + ",rotate=" + turn + ":c=none:ow=rotw(" + turn + "):oh=roth(" + turn +
         "),setpts=PTS-STARTPTS+3/TB[pip];"
         "[at][pip]overlay=x=" +
         std::to_string(kPipCenterX) + "-w/2:y=" + std::to_string(kPipCenterY) +
         "-h/2:eof_action=pass:enable='gte(t,3)*lt(t,6)',format=yuv420p[ap];"
         "[bf]trim=start=3,setpts=PTS-STARTPTS,scale=1920:1080:flags=bilinear,format=yuv420p[full];"
         "[ap][full]xfade=transition=wiperight:duration=1:offset=6,trim=duration=" +
         std::to_string(seconds) + ",format=yuv420p[v]";
}

void filter_graph_case(benchmark::State& st, const std::string& graph) {
  if (!media().ok) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  double seconds = 0;
  for (auto _ : st) {
    std::vector<std::string> args = encoder_args_from(
        {"-i", (media().dir / "a.mp4").string(), "-i", (media().dir / "b.mp4").string(), "-i",
         (media().dir / "tone.wav").string(), "-filter_complex", graph, "-map", "[v]", "-map", "2:a", "-shortest"},
        media().dir / "graph.mp4");
    // The graph ends in yuv420p itself: no second filter on the stream.
    if (auto vf = std::find(args.begin(), args.end(), "-vf"); vf != args.end()) args.erase(vf, vf + 2);
    const auto run = time_ffmpeg(std::move(args));
    if (!run) {
      st.SkipWithError("ffmpeg filter graph failed");
      return;
    }
    seconds += *run;
  }
  st.counters["fps"] = static_cast<double>(st.range(0) * 30 * st.iterations()) / seconds;
}

void BM_FilterGraph(benchmark::State& st) { filter_graph_case(st, filter_graph(st.range(0))); }
void BM_FilterGraphSecond(benchmark::State& st) { filter_graph_case(st, second_filter_graph(st.range(0))); }

BENCHMARK(BM_Export)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FilterGraph)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportSecond)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FilterGraphSecond)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zelvane::desktop::bench
