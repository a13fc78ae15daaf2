// Reading the records of a large project against parsing its JSON text.
#include <benchmark/benchmark.h>

#include "generated_project.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model::bench {
namespace {

struct Fixture {
  // Yields 10 x 20 x 25 = 5,000 elements. It must stay declared before text, which is dumped from
  // it during initialisation.
  JsonValue value = generate_project(10, 20, 25);
  std::string text = value.dump();
};

// The static is built on the first call and then shared. Benchmarks call this before their loop,
// which keeps the generation out of the timings.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ParseJsonText(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto v = JsonValue::parse(f.text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ParseJsonText)->Unit(benchmark::kMillisecond);

void BM_ReadProjectRecords(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto project = project_from_value_ref(f.value);
    if (!project) state.SkipWithError(project.error().c_str());
    benchmark::DoNotOptimize(project);
  }
  // Counts the size of the JSON text although the input is an already parsed value, so the rate
  // compares directly with BM_ParseJsonText.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ReadProjectRecords)->Unit(benchmark::kMillisecond);

void BM_ParseAndReadProject(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto project = project_from_json_text(f.text);
    benchmark::DoNotOptimize(project);
  }
}
BENCHMARK(BM_ParseAndReadProject)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::project_model::bench
