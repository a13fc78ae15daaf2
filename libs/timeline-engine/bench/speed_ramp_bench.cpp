/*
 * Times retimed_source_duration for one fixed duration, with a four-point speed ramp set beside a
 * plain rate.
 */
#include <benchmark/benchmark.h>

#include "zelvane/timeline_engine/speed_ramp.h"

namespace {

using namespace zelvane::timeline_engine;

void BM_RetimedSourceDurationWithRamp(benchmark::State& state) {
  RetimeConfig config;
  config.rate = 1.5;
  config.speed_ramp = std::vector<SpeedRampPoint>{
      {0.0, 0.5, std::array<double, 4>{0.42, 0, 0.58, 1}}, {0.3, 2.0, {}}, {0.7, 4.0, {}}, {1.0, 1.0, {}}};
  // Built once ahead of the loop, so copying the ramp's points is not timed.
  const std::optional<RetimeConfig> c = config;
  for (auto _ : state) {
    benchmark::DoNotOptimize(retimed_source_duration(10'000'000, c));
  }
}
BENCHMARK(BM_RetimedSourceDurationWithRamp);

}  // namespace
