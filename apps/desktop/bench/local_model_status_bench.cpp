// get_local_model_status through the router: the catalogue with its GPU query
// of a stand-in nvidia-smi (a shell script on PATH printing one 12 GiB card),
// beside the bare run with no such tool on PATH, where the command does only
// its memory query and the installed checks of an empty models folder. The
// difference is the cost of one driver-tool process per call.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvane;

const fs::path& bench_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "zelvane-local-model-status-bench";
    fs::create_directories(d / "tool");
    fs::create_directories(d / "empty");
    std::ofstream(d / "tool/nvidia-smi") << "#!/bin/sh\nprintf 'NVIDIA RTX 4080, 12288\\n'\n";
    fs::permissions(d / "tool/nvidia-smi", fs::perms::owner_all);
    return d;
  }();
  return dir;
}

void run_status(benchmark::State& bench, const fs::path& path_dir, std::size_t want_rows) {
  desktop::CommandRouter router;
  desktop::AppStateSettings settings;
  settings.models_dir = bench_dir() / "models";
  auto state = std::make_shared<desktop::AppState>(std::move(settings));
  const std::string path = path_dir.string();
  const std::string home = (bench_dir() / "home").string();
  state->machine.env = [path, home](std::string_view name) -> std::optional<std::string> {
    if (name == "PATH") return path;
    if (name == "HOME") return home;
    return std::nullopt;
  };
  router.manage(state);
  for (auto _ : bench) {
    const auto answer = router.call("get_local_model_status", project_model::JsonValue::object());
    if (!answer.ok()) {
      bench.SkipWithError(answer.text.c_str());
      return;
    }
    benchmark::DoNotOptimize(answer.text);
  }
  const auto rows =
      project_model::JsonValue::parse(router.call("get_local_model_status", project_model::JsonValue::object()).text);
  if (rows.size() != want_rows) bench.SkipWithError("unexpected catalogue");
}

void BM_LocalModelStatusWithGpuTool(benchmark::State& bench) { run_status(bench, bench_dir() / "tool", 10); }
void BM_LocalModelStatusBare(benchmark::State& bench) { run_status(bench, bench_dir() / "empty", 7); }

BENCHMARK(BM_LocalModelStatusWithGpuTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalModelStatusBare)->Unit(benchmark::kMillisecond);

}  // namespace
