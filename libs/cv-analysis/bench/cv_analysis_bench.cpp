// The colour histogram's cost is bounded by its stride, so a 3840 x 2160
// frame should cost about what a 320 x 180 one does; SSIM reads every pixel
// of a 1920 x 1080 pair twice.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zelvane/cv_analysis/scene_detection.h"

namespace {

std::vector<std::uint8_t> noise_frame(std::size_t w, std::size_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> px(w * h * 4);
  std::uint32_t x = seed;
  for (auto& b : px) {
    x = x * 1664525U + 1013904223U;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return px;
}

void BM_ColorHistogram(benchmark::State& state) {
  const auto px = noise_frame(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(zelvane::cv_analysis::color_histogram(px));
}
BENCHMARK(BM_ColorHistogram)->Args({320, 180})->Args({3840, 2160});

void BM_FrameSsim(benchmark::State& state) {
  const auto a = noise_frame(1920, 1080, 1);
  const auto b = noise_frame(1920, 1080, 2);
  for (auto _ : state) benchmark::DoNotOptimize(zelvane::cv_analysis::frame_ssim(a, b));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(a.size() * 2));
}
BENCHMARK(BM_FrameSsim)->Unit(benchmark::kMillisecond);

}  // namespace
