// poll_production of a 1 MB status.json beside its floor, in one run.
//
//   poll   poll_production_job: the file read, indexed (JsonTape) and its
//          three members taken
//   floor  the same file read whole into memory, nothing more: what any
//          poll must do at least
//   tree   the file read and parsed into a value tree: a poll built on the
//          parser's tree instead of the index
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/cloud_services/production_jobs.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

namespace fs = std::filesystem;

struct Job {
  ProductionJobs* productions;
  fs::path config_path;
  std::string job_id;
  fs::path status_file;
};

// A job whose status.json holds about 1 MB of scenes.
const Job& job() {
  static const Job made = [] {
    const fs::path root = fs::temp_directory_path() / fmt::format("zelvane-poll-bench-{}", ::getpid());
    fs::create_directories(root);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("zelvane-poll-bench-{}", ::getpid())); });
    static ProductionJobs productions;
    Job out{&productions, root / "config.json", {}, {}};
    auto status =
        start_production_job(productions, out.config_path, {"bench", "s", project_model::JsonValue::object()}, 1);
    out.job_id = status->job_id;
    out.status_file = root / "production" / out.job_id / "status.json";
    project_model::JsonValue scenes = project_model::JsonValue::array();
    for (int i = 0; i < 1000 || fs::file_size(out.status_file) < 1'000'000; ++i) {
      scenes.push_back({{"id", fmt::format("scene-{}", i)},
                        {"prompt", "a slow pan across a harbour at dawn, gulls, light fog, warm colours"},
                        {"duration", 4.5},
                        {"shots", {1, 2, 3}}});
      if (i % 500 == 499) {
        (void)update_production_job(productions, out.config_path, out.job_id, {"render", 0.4f, scenes, std::nullopt});
      }
    }
    return out;
  }();
  return made;
}

void report(benchmark::State& state) {
  const auto size = fs::file_size(job().status_file);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_PollProduction1MB(benchmark::State& state) {
  for (auto _ : state) {
    auto status = poll_production_job(*job().productions, job().config_path, job().job_id);
    if (!status || status->stage != "render") {
      state.SkipWithError("the poll failed");
      return;
    }
    benchmark::DoNotOptimize(status);
  }
  report(state);
}
BENCHMARK(BM_PollProduction1MB)->Unit(benchmark::kMicrosecond);

void BM_ReadFileFloor1MB(benchmark::State& state) {
  for (auto _ : state) {
    auto text = base::read_whole_file(job().status_file);
    benchmark::DoNotOptimize(text);
  }
  report(state);
}
BENCHMARK(BM_ReadFileFloor1MB)->Unit(benchmark::kMicrosecond);

void BM_ParseTree1MB(benchmark::State& state) {
  for (auto _ : state) {
    auto text = base::read_whole_file(job().status_file);
    auto tree = project_model::parse_json_text(*text);
    benchmark::DoNotOptimize(tree);
  }
  report(state);
}
BENCHMARK(BM_ParseTree1MB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvane::cloud_services
