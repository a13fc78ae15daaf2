// Writing the records of a large project against dumping its JSON value.
#include <benchmark/benchmark.h>

#include "generated_project.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model::bench {
namespace {

// Holds the same 5,000-element project twice, as a JSON value and as records. Members initialise
// in declared order, so value has to come before project, which is read from it.
struct WriteFixture {
  JsonValue value = generate_project(10, 20, 25);
  Project project = *project_from_value_ref(value);
};

// Built once on the first call, before the caller's timing loop starts.
const WriteFixture& write_fixture() {
  static const WriteFixture f;
  return f;
}

void BM_DumpJsonValue(benchmark::State& state) {
  const auto& f = write_fixture();
  for (auto _ : state) {
    auto text = f.value.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DumpJsonValue)->Unit(benchmark::kMillisecond);

// Stops at the JSON value and produces no text, unlike BM_WriteProjectText, which goes from the
// records to text in one call.
void BM_WriteProjectRecords(benchmark::State& state) {
  const auto& f = write_fixture();
  for (auto _ : state) {
    auto value = project_to_value(f.project);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_WriteProjectRecords)->Unit(benchmark::kMillisecond);

void BM_WriteProjectText(benchmark::State& state) {
  const auto& f = write_fixture();
  for (auto _ : state) {
    auto text = project_to_json_text(f.project);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteProjectText)->Unit(benchmark::kMillisecond);

// Takes the same input as BM_DumpJsonValue, so the two differ only in the text writer used.
void BM_WriteJsonText(benchmark::State& state) {
  const auto& f = write_fixture();
  for (auto _ : state) {
    auto text = write_json_text(f.value);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteJsonText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::project_model::bench
