// Benchmarks at 1920 x 1080 on the headless context: a five-layer frame
// alone, with an unchanged feathered mask and with a mask that changes every
// frame, one effect pass, one transition pass and creating a compositor. Each
// reports the GL textures created per iteration.
//
// The blur of the video effect's default (sigma 3, one pass each way): its
// two passes on the GPU, beside the host's blur of the same frame as RGBA and
// as yuv420p planes (host_effects.h).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "zelvane/compositor/compositor.h"
#include "zelvane/compositor/host_effects.h"
#include "zelvane/gpu/test_support.h"

namespace {

using namespace zelvane;
using zelvane::render_passes::CompositorLayer;
constexpr std::uint32_t W = 1920, H = 1080;

gpu::GpuContext* context(benchmark::State& state) {
  std::string why;
  auto* ctx = gpu::test::shared_test_context(&why);
  if (ctx == nullptr) state.SkipWithError(why.c_str());
  return ctx;
}

CompositorLayer full(const std::string& key) {
  CompositorLayer l;
  l.texture_key = key;
  l.placement.center = {W / 2.0f, H / 2.0f};
  l.placement.size = {float(W), float(H)};
  return l;
}

// CPU seconds of every thread of the process.
double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(benchmark::State& state, gpu::GpuContext& ctx, std::uint64_t textures_before) {
  state.counters["textures_created_per_iteration"] =
      benchmark::Counter(double(ctx.stats().textures_created - textures_before) / double(state.iterations()));
}

void BM_CreateCompositor(benchmark::State& state) {
  auto* ctx = context(state);
  if (!ctx) return;
  for (auto _ : state) {
    auto c = compositor::create_compositor(*ctx);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CreateCompositor)->Unit(benchmark::kMillisecond);

// What an export job pays: its own context, then its compositor, whose
// programs compile on this fresh context (effect and transition rows are
// compiled later, on first use).
void BM_CreateContextAndCompositor(benchmark::State& state) {
  if (!context(state)) return;
  for (auto _ : state) {
    auto ctx = gpu::create_gpu_context();
    if (!ctx) {
      state.SkipWithError("no context");
      break;
    }
    auto c = compositor::create_compositor(*ctx);
    benchmark::DoNotOptimize(c);
    ctx->release_current();
  }
  context(state)->make_current();
}
BENCHMARK(BM_CreateContextAndCompositor)->Unit(benchmark::kMillisecond);

// Five full-frame layers, the top one masked by `mask_key` when given. The
// mask is a hard left half, as the frame resolver draws them: white where
// covered, transparent elsewhere.
compositor::CompositorFrame five_layers(const char* mask_key) {
  compositor::CompositorFrame f;
  f.width = W;
  f.height = H;
  for (int i = 0; i < 5; ++i) {
    auto l = full("layer" + std::to_string(i));
    l.opacity = 0.8f;
    l.placement.rotation_degrees = 5.0f * i;
    if (i == 4 && mask_key != nullptr) l.mask = zelvane::render_passes::LayerMask{mask_key, 24, false};
    f.layers.emplace_back(std::move(l));
  }
  return f;
}

gpu::GpuTexture half_mask(gpu::GpuContext& ctx, std::uint32_t edge) {
  return *ctx.create_texture_rgba8(W, H,
                                   gpu::test::make_pixels(W, H,
                                                          [edge](std::uint32_t x, std::uint32_t) {
                                                            const float m = x < edge ? 1.0f : 0.0f;
                                                            return gpu::test::Rgba{m, m, m, m};
                                                          }),
                                   "mask");
}

// Runs five_layers(mask_key) after `before_frame` each iteration.
template <class BeforeFrame>
void five_layer_frames(benchmark::State& state, const char* mask_key, BeforeFrame before_frame) {
  auto* ctx = context(state);
  if (!ctx) return;
  auto comp = *compositor::create_compositor(*ctx);
  for (int i = 0; i < 5; ++i) {
    comp.insert_texture("layer" + std::to_string(i), gpu::test::solid_texture(*ctx, W, H, {0.2f * i, 0.5f, 0.3f, 1}));
  }
  comp.insert_texture("mask", half_mask(*ctx, W / 2));
  std::uint64_t frame = 0;
  before_frame(comp, frame++);
  (void)compositor::composite_frame(comp, *ctx, five_layers(mask_key));
  ctx->wait_idle();
  const auto before = ctx->stats().textures_created;
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    before_frame(comp, frame++);
    auto out = compositor::composite_frame(comp, *ctx, five_layers(mask_key));
    ctx->wait_idle();
    benchmark::DoNotOptimize(out);
  }
  // The rasteriser's threads included: on a loaded machine a steadier
  // figure than the wall time.
  state.counters["process_cpu_ms"] = (process_cpu_seconds() - cpu0) * 1000.0 / double(state.iterations());
  report(state, *ctx, before);
}

void BM_FiveLayerFrame(benchmark::State& state) {
  five_layer_frames(state, nullptr, [](compositor::Compositor&, std::uint64_t) {});
}
BENCHMARK(BM_FiveLayerFrame)->Unit(benchmark::kMillisecond);

// The mask stays as it is from frame to frame.
void BM_FiveLayerFrameWithFeatheredMask(benchmark::State& state) {
  five_layer_frames(state, "mask", [](compositor::Compositor&, std::uint64_t) {});
}
BENCHMARK(BM_FiveLayerFrameWithFeatheredMask)->Unit(benchmark::kMillisecond);

// A new mask every frame: its edge moves among eight places, each uploaded
// once beforehand, so that the frame pays the compositor's work and not the
// upload's.
void BM_FiveLayerFrameWithMovingFeatheredMask(benchmark::State& state) {
  auto* ctx = context(state);
  if (!ctx) return;
  std::vector<gpu::GpuTexture> masks;
  for (std::uint32_t k = 0; k < 8; ++k) masks.push_back(half_mask(*ctx, W / 4 + k * W / 16));
  five_layer_frames(state, "mask", [&](compositor::Compositor& comp, std::uint64_t frame) {
    comp.insert_texture("mask", masks[frame % masks.size()]);
  });
}
BENCHMARK(BM_FiveLayerFrameWithMovingFeatheredMask)->Unit(benchmark::kMillisecond);

// One effect chain over a 1080p picture per iteration.
void effect_chain_frames(benchmark::State& state, const render_passes::EffectChain& chain) {
  auto* ctx = context(state);
  if (!ctx) return;
  auto comp = *compositor::create_compositor(*ctx);
  auto src = gpu::test::solid_texture(*ctx, W, H, {0.3f, 0.6f, 0.9f, 1});
  (void)comp.pool.acquire(*ctx, W, H, "warm-up");
  const auto before = ctx->stats().textures_created;
  for (auto _ : state) {
    comp.pool.recycle();
    gpu::CommandEncoder enc;
    auto out = effects::run_effect_chain(
        comp.effects, *ctx, enc, {src, chain, W, H},
        [&](std::uint32_t w, std::uint32_t h, std::string_view label) { return comp.pool.acquire(*ctx, w, h, label); });
    ctx->submit(std::move(enc));
    ctx->wait_idle();
    benchmark::DoNotOptimize(out);
  }
  report(state, *ctx, before);
}

void BM_EffectPass(benchmark::State& state) { effect_chain_frames(state, {{"brightness", {{"u_brightness", 1.2f}}}}); }
BENCHMARK(BM_EffectPass)->Unit(benchmark::kMillisecond);

void BM_TransitionPass(benchmark::State& state) {
  auto* ctx = context(state);
  if (!ctx) return;
  auto comp = *compositor::create_compositor(*ctx);
  auto a = gpu::test::solid_texture(*ctx, W, H, {0.3f, 0.6f, 0.9f, 1});
  auto b = gpu::test::solid_texture(*ctx, W, H, {0.9f, 0.1f, 0.2f, 1});
  (void)comp.pool.acquire(*ctx, W, H, "warm-up");
  const auto before = ctx->stats().textures_created;
  for (auto _ : state) {
    comp.pool.recycle();
    gpu::CommandEncoder enc;
    auto out = transitions::run_transition_passes(
        comp.transitions, *ctx, enc, {a, b, {{"cross-dissolve", {{"u_progress", 0.4f}}}}, W, H},
        [&](std::uint32_t w, std::uint32_t h, std::string_view label) { return comp.pool.acquire(*ctx, w, h, label); });
    ctx->submit(std::move(enc));
    ctx->wait_idle();
    benchmark::DoNotOptimize(out);
  }
  report(state, *ctx, before);
}
BENCHMARK(BM_TransitionPass)->Unit(benchmark::kMillisecond);

render_passes::EffectPass blur_pass(bool vertical) {
  render_passes::EffectPass p;
  p.shader = "gaussian-blur";
  p.uniforms.emplace("u_sigma", 3.0f);
  p.uniforms.emplace("u_step", 1.0f);
  p.uniforms.emplace("u_direction", std::vector<float>{vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f});
  return p;
}

void BM_BlurPasses(benchmark::State& state) { effect_chain_frames(state, {blur_pass(false), blur_pass(true)}); }
BENCHMARK(BM_BlurPasses)->Unit(benchmark::kMillisecond);

void host_blur(benchmark::State& state, bool planes) {
  const auto fx = compositor::host_effects({{blur_pass(false), blur_pass(true)}});
  CompositorLayer layer = full("frame");
  std::vector<std::uint8_t> picture(std::size_t{W} * H * (planes ? 3 : 8) / 2);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const gpu::PixelRect canvas{0, 0, W, H};
  for (auto _ : state) {
    auto out = planes ? compositor::effected_planes(picture, W, H, layer, *fx, W, H)
                      : compositor::effected_rgba(picture, W, H, layer, *fx, canvas, W, H);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_HostBlurRgba(benchmark::State& state) { host_blur(state, false); }
void BM_HostBlurPlanes(benchmark::State& state) { host_blur(state, true); }
BENCHMARK(BM_HostBlurRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostBlurPlanes)->Unit(benchmark::kMillisecond);

}  // namespace
