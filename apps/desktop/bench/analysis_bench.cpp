// Media analysis on a clip made at bench time: 10 minutes of 1920 x 1080 at
// 30 fps (testsrc2, negated every other 20 s, so a hard cut every 20 s) with
// 48 kHz stereo AAC that falls silent for 1 s every 15 s. Each command runs
// beside ffmpeg's own pass over the same clip (silencedetect, the scene
// score), written to -f null. The clip is made once and kept in the temporary
// folder between runs.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/project_model/json_value.h"

namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

const fs::path& bench_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "zelvane-analysis-bench";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Made once; an empty path when ffmpeg could not make it.
const std::string& ten_minute_clip() {
  static const std::string path = [] {
    const fs::path p = bench_dir() / "ten-minutes.mp4";
    if (fs::exists(p)) return p.string();
    const fs::path partial = bench_dir() / "ten-minutes.partial.mp4";
    const bool ok =
        run(fmt::format("ffmpeg -hide_banner -loglevel error -y "
                        "-f lavfi -i \"testsrc2=s=1920x1080:r=30:d=600,negate=enable='mod(floor(t/20),2)'\" "
                        "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=600\" "
                        "-af \"volume=volume=0:enable='lt(mod(t,15),1)'\" -ac 2 -c:a aac -b:a 128k "
                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -threads 3 '{}'",
                        partial.string()));
    if (!ok) return std::string();
    fs::rename(partial, p);
    return p.string();
  }();
  return path;
}

// Three 30 s recordings of the clip's sound, starting 0, 0.5 and 1.25 s in.
const std::vector<std::string>& three_angles() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    if (ten_minute_clip().empty()) return out;
    for (const char* start : {"0", "0.5", "1.25"}) {
      const fs::path p = bench_dir() / fmt::format("angle-{}.m4a", start);
      if (!fs::exists(p) && !run(fmt::format("ffmpeg -hide_banner -loglevel error -y -ss {} -t 30 -i '{}' -vn "
                                             "-c:a aac '{}'",
                                             start, ten_minute_clip(), p.string()))) {
        return std::vector<std::string>{};
      }
      out.push_back(p.string());
    }
    return out;
  }();
  return paths;
}

void call_command(benchmark::State& state, std::string_view name, const nlohmann::json& args) {
  zelvane::desktop::CommandRouter router;
  for (auto _ : state) {
    const auto answer = router.call(name, zelvane::project_model::JsonValue{{"args", args}});
    if (!answer.ok()) {
      state.SkipWithError(answer.text.c_str());
      return;
    }
    benchmark::DoNotOptimize(answer.text);
  }
}

void ffmpeg_pass(benchmark::State& state, const std::string& filter) {
  for (auto _ : state) {
    if (!run(fmt::format("ffmpeg -hide_banner -nostats -i '{}' {} -f null -", ten_minute_clip(), filter))) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
}

#define NEEDS_CLIP()                                                  \
  if (ten_minute_clip().empty()) {                                    \
    state.SkipWithError("ffmpeg could not make the ten-minute clip"); \
    return;                                                           \
  }

void BM_SmartAutocutCombined(benchmark::State& state) {
  NEEDS_CLIP();
  call_command(state, "smart_autocut_ranges", {{"mode", "combined"}, {"videoPath", ten_minute_clip()}});
}
void BM_FloorFfmpegSceneScore(benchmark::State& state) {
  NEEDS_CLIP();
  ffmpeg_pass(state, "-an -vf \"select='gt(scene,0.4)'\"");
}
void BM_AudioDetectSilence(benchmark::State& state) {
  NEEDS_CLIP();
  call_command(state, "audio_detect_silence", {{"audioPath", ten_minute_clip()}});
}
void BM_FloorFfmpegSilencedetect(benchmark::State& state) {
  NEEDS_CLIP();
  ffmpeg_pass(state, "-vn -af silencedetect");
}
void BM_MulticamSyncThreeAngles(benchmark::State& state) {
  if (three_angles().size() != 3) {
    state.SkipWithError("ffmpeg could not make the three recordings");
    return;
  }
  call_command(state, "multicam_sync_offsets", {{"mediaPaths", three_angles()}});
}

BENCHMARK(BM_SmartAutocutCombined)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FloorFfmpegSceneScore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AudioDetectSilence)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FloorFfmpegSilencedetect)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MulticamSyncThreeAngles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
