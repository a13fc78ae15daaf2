// Judging a 50-word assistant command (absolute inputs and outputs under the
// roots, a filtergraph with a movie source, option values), beside its floor:
// starting and reaping the process the guard stands in front of (the located
// ffmpeg with -version), plainly and as a child that dies with the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zelvane/media_decode/ffmpeg_guard.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/process/tool_location.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvane::media_decode;
namespace process = zelvane::process;

struct Tree {
  Tree() {
    base = fs::temp_directory_path() / ("zelvane-guard-bench-" + std::to_string(::getpid()));
    agent = process::agent_temp_dir(base / "tmp");
    data = base / "data" / "com.zelvane.desktop";
    fs::create_directories(agent);
    fs::create_directories(data / "projects");
    for (int i = 0; i < 4; ++i) std::ofstream(agent / ("in" + std::to_string(i) + ".mp4")) << "x";
    roots = ffmpeg_allowed_roots(agent, data);
  }
  ~Tree() { fs::remove_all(base); }
  fs::path base, agent, data;
  AllowedRoots roots;
};

std::string fifty_word_command(const Tree& tree) {
  std::string command = "ffmpeg -hide_banner -y";
  for (int i = 0; i < 4; ++i) command += " -i " + (tree.agent / ("in" + std::to_string(i) + ".mp4")).string();
  command += " -filter_complex \"movie=" + (tree.agent / "in0.mp4").string() +
             "[m];[0:v][m]overlay=10:10,drawtext=fontfile=" + (tree.data / "f.ttf").string() +
             ":text='a b':x=4:y=4[v]\"";
  command += " -map [v] -map 1:a -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 128k";
  command += " -ar 48000 -ac 2 -x264-params keyint=60:min-keyint=60 -ss 00:00:01 -t 5 -r 30 -g 60";
  command += " -movflags +faststart -metadata title=clip -threads 2";
  command += " " + (tree.data / "projects" / "out.mp4").string();
  return command;
}

void BM_JudgeFiftyWordCommand(benchmark::State& state) {
  const Tree tree;
  const std::string command = fifty_word_command(tree);
  const auto words = split_command_words(command);
  if (!words || words->size() != 50) {
    state.SkipWithError("the command does not split into 50 words");
    return;
  }
  for (auto _ : state) {
    auto guarded = guard_ffmpeg_command(command, std::nullopt, tree.agent, tree.roots);
    if (!guarded) {
      state.SkipWithError(guarded.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(guarded);
  }
}
BENCHMARK(BM_JudgeFiftyWordCommand);

// The process start through the process layer, as execute_ffmpeg does it.
void BM_FloorProcessStart(benchmark::State& state) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = {"-version"};
  request.die_with_parent = state.range(0) != 0;
  state.SetLabel(request.die_with_parent ? "ffmpeg -version, dies with the program" : "ffmpeg -version");
  for (auto _ : state) {
    auto child = process::spawn_process(request);
    if (!child) {
      state.SkipWithError(("process start failed: " + child.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(child->wait());
  }
}
BENCHMARK(BM_FloorProcessStart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
