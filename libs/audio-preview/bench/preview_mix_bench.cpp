// Mixing 60 s of preview audio from 8 clips in 1,024-frame blocks with warm
// caches (three plain, two constant-rate, two pitch-preserving at 1.5 and
// 0.75, one speed ramp), beside its floor: ffmpeg's amix of the same files to
// the null muxer. The counter "audio_s/s" is seconds of audio per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zelvane/audio_preview/audio_preview.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/project_model/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zelvane::audio_preview;

constexpr double kSeconds = 60.0;
constexpr std::uint32_t kBlock = 1024;
// Ticks are microseconds: 1024 / 44,100 s is 23,219.95 of them. Rounding up makes the last of
// 2,583 blocks start about 117 ticks late, roughly five samples.
constexpr std::int64_t kBlockTicks = 23220;  // round(1024 / 44,100 s): consecutive blocks continue the stretch

// Owns the source files for the whole run. ok turns false when ffmpeg cannot make one of them, and
// mix and BM_PreviewMixBlock test it before rendering.
struct Fixture {
  Fixture() {
    // The process id keeps two benchmark runs at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("zelvane-mix-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 100 s sources: the clip at rate 1.5 reads 90 s of its file.
    for (int i = 0; i < 8; ++i) {
      const auto path = dir / ("clip" + std::to_string(i) + ".wav");
      // The pitches go from 220 Hz in steps of 55 up to 605 Hz, so the eight sources differ.
      const std::string cmd = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(220 + 55 * i) +
                              ":sample_rate=44100:duration=100' -ac 1 '" + path.string() + "'";
      // After the first failure the && skips the remaining ffmpeg calls. The paths are still
      // recorded, so files has eight entries either way.
      ok = ok && std::system(cmd.c_str()) == 0;
      files.push_back(path.string());
    }
  }
  ~Fixture() {
    // With an error_code the removal cannot throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One overlay track per clip; a null retime is plain playback.
  json project(const std::vector<json>& retimes) const {
    json overlay = json::array();
    // A clip's place in retimes picks its source: entry i refers to media "m" plus i, the same key
    // that paths() gives to files[i]. The clips all start at 0 and last 60 s, so they overlap for
    // the whole mix.
    for (std::size_t i = 0; i < retimes.size(); ++i) {
      json el{{"type", "video"},
              {"id", "e" + std::to_string(i)},
              {"name", "E"},
              {"mediaId", "m" + std::to_string(i)},
              {"duration", 60'000'000},
              {"startTime", 0},
              {"trimStart", 0},
              {"params", {{"volume", 0.2}}}};
      if (!retimes[i].is_null()) el["retime"] = retimes[i];
      overlay.push_back(
          {{"type", "video"}, {"id", "t" + std::to_string(i)}, {"name", "T"}, {"elements", json::array({el})}});
    }
    return zelvane::project_model::test::ProjectDoc{.id = "p",
                                                    .name = "P",
                                                    .duration = 0,
                                                    .height = 64,
                                                    .scene_ids = {"s"},
                                                    .current_scene = "s",
                                                    .scene_name = "S",
                                                    .main = zelvane::project_model::test::track_doc("video", "m", "M"),
                                                    .overlay = std::move(overlay),
                                                    .audio = nullptr,
                                                    .editor_fields = false}
        .build();
  }

  std::map<std::string, std::string> paths() const {
    // All eight files are listed even for a project with fewer clips, which refers to the first
    // ones only.
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < files.size(); ++i) out["m" + std::to_string(i)] = files[i];
    return out;
  }

  fs::path dir;
  std::vector<std::string> files;
  bool ok = true;
};

const Fixture& fixture() {
  // Built on the first call, which the benchmarks make before their timed loop, so making the
  // sources is not measured. The destructor removes the directory at program exit.
  static Fixture f;
  return f;
}

// The positions matter: BM_PreviewMixOneClip picks an entry by its argument, and the registered
// range relies on entries 0 to 2 being alike.
std::vector<json> whole_project() {
  return {
      nullptr,
      nullptr,
      nullptr,
      json{{"rate", 1.5}},
      json{{"rate", 0.75}},
      json{{"rate", 1.5}, {"maintainPitch", true}},
      json{{"rate", 0.75}, {"maintainPitch", true}},
      json{{"rate", 1}, {"speedRamp", json::array({{{"time", 0}, {"speed", 0.5}}, {{"time", 1}, {"speed", 1.5}}})}}};
}

// Renders the stretch block by block from the start in each timed iteration. The project is built
// and parsed before the timing starts, so only rendering counts.
void mix(benchmark::State& state, const std::vector<json>& retimes) {
  const Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("ffmpeg could not make the source files");
    return;
  }
  const json doc = f.project(retimes);
  const auto project = zelvane::project_model::project_from_value_ref(doc);
  if (!project) {
    state.SkipWithError(project.error().c_str());
    return;
  }
  const auto paths = f.paths();
  // 60 × 44,100 / 1,024 is 2,583.98, cut to 2,583 whole blocks or about 59.98 s. The counter below
  // is computed from the blocks, so it does not claim the missing part.
  const auto blocks = static_cast<std::int64_t>(kSeconds * 44100 / kBlock);
  (void)render_preview_audio(*project, doc, paths, {0, 0, kBlock});  // warm the clip audio cache
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      auto block = render_preview_audio(*project, doc, paths, {b * kBlockTicks, static_cast<std::uint64_t>(b), kBlock});
      // Keeps the compiler from dropping a render whose samples nobody reads.
      benchmark::DoNotOptimize(block.samples.data());
    }
  }
  // The rate form multiplies the value by the number of iterations and divides by the elapsed
  // time, so the value is the audio of a single iteration.
  state.counters["audio_s/s"] =
      benchmark::Counter(static_cast<double>(blocks) * kBlock / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PreviewMix(benchmark::State& state) { mix(state, whole_project()); }
void BM_PreviewMixPlainOnly(benchmark::State& state) { mix(state, {nullptr, nullptr, nullptr}); }
// Each clip of the project alone (0-2 plain, 3-4 constant rate, 5-6 stretched, 7 ramp).
void BM_PreviewMixOneClip(benchmark::State& state) {
  // The chosen retime becomes entry 0 of a new project, so the clips are measured on the same
  // source file, clip0.wav.
  mix(state, {whole_project()[static_cast<std::size_t>(state.range(0))]});
}

// One block of the whole project at a time, as the player asks for it.
void BM_PreviewMixBlock(benchmark::State& state) {
  const Fixture& f = fixture();
  const json doc = f.project(whole_project());
  const auto project = zelvane::project_model::project_from_value_ref(doc);
  if (!f.ok || !project) {
    state.SkipWithError("no fixture");
    return;
  }
  const auto paths = f.paths();
  std::int64_t b = 0;
  for (auto _ : state) {
    auto block = render_preview_audio(*project, doc, paths, {b * kBlockTicks, 0, kBlock});
    benchmark::DoNotOptimize(block.samples.data());
    // The position wraps after 2,000 blocks, about 46.4 s, so however many iterations run, the
    // blocks stay inside the 60 s clips.
    b = (b + 1) % 2000;
  }
}

// The floor: ffmpeg decoding and mixing the same files for 60 s.
void BM_FfmpegAmixFloor(benchmark::State& state, int inputs) {
  const Fixture& f = fixture();
  std::string cmd = "ffmpeg -v error -nostdin";
  for (int i = 0; i < inputs; ++i) cmd += " -i '" + f.files[static_cast<std::size_t>(i)] + "'";
  // -t 60 cuts the 100 s sources to the length of the preview mix. normalize=0 makes amix add the
  // inputs without scaling them.
  cmd += " -filter_complex amix=inputs=" + std::to_string(inputs) + ":normalize=0 -t 60 -f null -";
  for (auto _ : state) {
    // Each iteration starts a new ffmpeg, so process start and opening the files are part of the
    // measured time.
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.counters["audio_s/s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time is used because the ffmpeg benchmarks do their work in a child process, which this
// process's CPU time would miss. The mixes compared with them need the same clock.
BENCHMARK(BM_PreviewMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewMixPlainOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// Starts at 2 because entries 0 and 1 are plain clips like entry 2 and would repeat its
// measurement.
BENCHMARK(BM_PreviewMixOneClip)->DenseRange(2, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewMixBlock)->Unit(benchmark::kMicrosecond);
// Eight inputs stand beside BM_PreviewMix, and three beside BM_PreviewMixPlainOnly.
BENCHMARK_CAPTURE(BM_FfmpegAmixFloor, eight, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegAmixFloor, three, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
