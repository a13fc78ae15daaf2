// Costs of one 1920 x 1080 preview frame on the headless GL, beside their floors:
//
//   fast path       a settled repeat answered from the render state (no walk),
//                   beside building an empty 20-byte reply
//   unchanged walk  plan, walk and hash of an unchanged frame (every texture
//                   cached, nothing composited), beside the same walk through
//                   a plan built once and beside the plan alone
//   composited      walk, composite and read back into a reused buffer, beside
//                   the readback of the same frame texture alone and a copy of
//                   its 8,294,400 bytes
//
// The scene: a colour background, a full-frame image, a video frame and a text
// layer, their pixels from fixed in-memory sources so that only the renderer
// is measured. GL objects created per frame are reported as a counter.
//
//   composite preview  60 consecutive frames (5 to 7 s: B at a quarter over A,
//                   then B's cross-dissolve to full frame) of the export
//                   benchmark's composite (bench_composite.h) through
//                   render_frame with its real media, as a playing preview
//                   asks for them; steady_ms is the median frame after the
//                   first five, first_ms the first, steady_cpu_ms the CPU
//                   of this process's threads for each of those frames
//   second composite the same over 60 frames of each part of the export
//   preview         benchmark's second composite: the blur under the shadowed
//                   title (from 0 s), the turned picture-in-picture (3 s), the
//                   wipe (6 s)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench_composite.h"

#include "zelvane/desktop/render/render_state.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/frame_render/plan_hash.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/test_support.h"
#include "zelvane/render_resolve/render_plan.h"

namespace zelvane::desktop::render {
namespace {

using namespace frame_render;

constexpr std::uint32_t kW = 1920, kH = 1080;

JsonValue element(std::string_view type, std::string_view id, JsonValue extra) {
  JsonValue e{{"type", type},           {"id", id},       {"name", id},
              {"duration", 10'000'000}, {"startTime", 0}, {"params", JsonValue::object()}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

JsonValue scene_document() {
  JsonValue main_elements =
      JsonValue::array({element("image", "still", {{"mediaId", "m-still"}, {"trimStart", 0}, {"trimEnd", 0}})});
  JsonValue overlay_elements =
      JsonValue::array({element("video", "clip",
                                {{"mediaId", "m-clip"},
                                 {"trimStart", 0},
                                 {"trimEnd", 0},
                                 {"params", {{"transform.scaleX", 0.5}, {"transform.scaleY", 0.5}}}}),
                        element("text", "title", {{"params", {{"content", "Title"}, {"fontSize", 20}}}})});
  namespace pt = project_model::test;
  return pt::ProjectDoc{.id = "bench",
                        .name = "b",
                        .width = static_cast<int>(kW),
                        .height = static_cast<int>(kH),
                        .background = pt::color_background_doc("#202830"),
                        .scene_name = "S",
                        .main = pt::track_doc("video", "main", "Main", main_elements),
                        .overlay = JsonValue::array({pt::track_doc("video", "ov", "O", overlay_elements)})}
      .build();
}

SourceImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px->size(); i += 4) {
    (*px)[i] = r;
    (*px)[i + 1] = g;
    (*px)[i + 3] = 255;
  }
  return SourceImage{px, w, h};
}

LayerSources fixed_sources() {
  LayerSources s = default_layer_sources();
  s.file_signature = [](std::string_view path) -> std::optional<std::uint64_t> { return path.size(); };
  static const SourceImage still = solid(kW, kH, 200, 40);
  static const SourceImage frame = solid(kW, kH, 30, 180);
  s.decode_image = [](std::string_view, std::uint64_t) -> std::expected<SourceImage, std::string> { return still; };
  s.decode_video_frame = [](std::string_view, double) -> std::expected<SourceImage, std::string> { return frame; };
  return s;
}

const MediaPathMap& paths() {
  static const MediaPathMap p{{"m-still", "/bench/still.png"}, {"m-clip", "/bench/clip.mp4"}};
  return p;
}

struct Scene {
  JsonValue doc = scene_document();
  ProjectRecord project = *read_project_record(doc);
};

// One renderer for the direct benchmarks, current on the benchmark thread.
FrameRenderer* bench_renderer() {
  static FrameRenderer* r = [] {
    auto made = create_frame_renderer();
    if (!made) return static_cast<FrameRenderer*>(nullptr);
    auto* owned = new FrameRenderer(std::move(*made));
    owned->sources = fixed_sources();
    return owned;
  }();
  if (r != nullptr) (void)r->gpu.make_current();
  return r;
}

FrameRenderer* renderer_or_skip(benchmark::State& st) {
  FrameRenderer* r = bench_renderer();
  if (r == nullptr) st.SkipWithError("no GPU renderer");
  return r;
}

void BM_FastPath(benchmark::State& st) {
  AppState state;
  if (!init_render_state(state)) {
    st.SkipWithError("no GPU renderer");
    return;
  }
  {
    auto held = state.render_state.lock();
    (**held)->renderer.sources = fixed_sources();
  }
  Scene scene;
  auto args = [&](bool with_project) {
    RenderFrameArgs a;
    if (with_project) a.project = scene.doc;
    a.project_id = "bench";
    a.project_revision = 1;
    a.media_paths = with_project ? std::optional<MediaPathMap>(paths()) : std::nullopt;
    a.media_paths_revision = 1;
    return a;
  };
  (void)render_frame_blocking(state, args(true));
  (void)render_frame_blocking(state, args(false));  // settles
  for (auto _ : st) {
    auto reply = render_frame_blocking(state, args(false));
    if (!reply || reply->size() != 20) st.SkipWithError("not answered from the fast path");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_FastPath);

void BM_FastPathFloor_EmptyReply(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(preview_reply(PreviewFrame{false, 1, kW, kH}, {}));
}
BENCHMARK(BM_FastPathFloor_EmptyReply);

void BM_UnchangedWalk(benchmark::State& st) {
  FrameRenderer* r = renderer_or_skip(st);
  if (r == nullptr) return;
  Scene scene;
  std::vector<std::uint8_t> pixels;
  auto first = render_preview_frame(*r, *scene.project, scene.doc, "s1", 0, paths(), std::nullopt, false, pixels);
  if (!first) {
    st.SkipWithError(first.error().c_str());
    return;
  }
  const auto created = r->gpu.stats().textures_created;
  for (auto _ : st) {
    auto f = render_preview_frame(*r, *scene.project, scene.doc, "s1", 0, paths(), first->hash, false, pixels);
    if (!f || f->has_pixels) st.SkipWithError("the unchanged frame was composited");
  }
  st.counters["textures_created"] = static_cast<double>(r->gpu.stats().textures_created - created);
}
BENCHMARK(BM_UnchangedWalk);

// The same frame walked through a plan built once, as the preview keeps it
// for a project revision and an export run for its frames.
void BM_UnchangedWalkKeptPlan(benchmark::State& st) {
  FrameRenderer* r = renderer_or_skip(st);
  if (r == nullptr) return;
  Scene scene;
  const auto plan = build_frame_plan(*scene.project, scene.doc, "s1");
  std::vector<std::uint8_t> pixels;
  auto first = plan ? render_preview_frame(*r, *plan, 0, paths(), std::nullopt, false, pixels)
                    : std::expected<PreviewFrame, std::string>(std::unexpected(plan.error()));
  if (!first) {
    st.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : st) {
    auto f = render_preview_frame(*r, *plan, 0, paths(), first->hash, false, pixels);
    if (!f || f->has_pixels) st.SkipWithError("the unchanged frame was composited");
  }
}
BENCHMARK(BM_UnchangedWalkKeptPlan);

void BM_UnchangedWalkFloor_PlanOnly(benchmark::State& st) {
  Scene scene;
  for (auto _ : st) benchmark::DoNotOptimize(render_resolve::resolve_frame_layers(*scene.project, "s1"));
}
BENCHMARK(BM_UnchangedWalkFloor_PlanOnly);

void BM_CompositedFrame(benchmark::State& st) {
  FrameRenderer* r = renderer_or_skip(st);
  if (r == nullptr) return;
  Scene scene;
  std::vector<std::uint8_t> pixels;
  (void)render_export_frame(*r, *scene.project, scene.doc, "s1", 0, paths(), std::nullopt, pixels);
  const auto created = r->gpu.stats().textures_created;
  for (auto _ : st) {
    auto size = render_export_frame(*r, *scene.project, scene.doc, "s1", 0, paths(), std::nullopt, pixels);
    if (!size) st.SkipWithError(size.error().c_str());
    benchmark::DoNotOptimize(pixels.data());
  }
  st.counters["textures_created"] = static_cast<double>(r->gpu.stats().textures_created - created);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CompositedFrame)->Unit(benchmark::kMillisecond);

void BM_CompositedFloor_ReadbackOnly(benchmark::State& st) {
  FrameRenderer* r = renderer_or_skip(st);
  if (r == nullptr) return;
  const SourceImage image = solid(kW, kH, 1, 2);
  auto texture = r->gpu.create_texture_rgba8(kW, kH, *image.pixels, "bench-frame");
  std::vector<std::uint8_t> pixels;
  for (auto _ : st) {
    if (!read_back_texture(r->gpu, *texture, pixels)) st.SkipWithError("readback failed");
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CompositedFloor_ReadbackOnly)->Unit(benchmark::kMillisecond);

void BM_CompositedFloor_CopyFrameBytes(benchmark::State& st) {
  std::vector<std::uint8_t> from(std::size_t{kW} * kH * 4, 7), to(from.size());
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CompositedFloor_CopyFrameBytes)->Unit(benchmark::kMillisecond);

// 60 consecutive frames of `doc` from `start` seconds, as a playing preview
// asks for them.
void preview_window(benchmark::State& st, const JsonValue& doc, std::int64_t start) {
  if (!bench::media().ok) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  AppState state;
  if (!init_render_state(state)) {
    st.SkipWithError("no GPU renderer");
    return;
  }
  constexpr int kFrames = 60;
  std::vector<double> times;
  double steady_cpu = 0;
  const auto gpu_stats = [&] {
    auto held = state.render_state.lock();
    return (**held)->renderer.gpu.stats();
  };
  const gpu::GpuStats before = gpu_stats();
  for (auto _ : st) {
    times.clear();
    for (int i = 0; i < kFrames; ++i) {
      RenderFrameArgs a;
      if (i == 0) {
        a.project = doc;
        a.media_paths = bench::bench_media_paths();
      }
      a.project_id = "bench";
      a.project_revision = 1;
      a.media_paths_revision = 1;
      a.media_time_ticks = start * bench::kSecond + i * bench::kSecond / 30;
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = bench::cpu_seconds(false);
      auto reply = render_frame_blocking(state, std::move(a));
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (i >= 5) steady_cpu += bench::cpu_seconds(false) - cpu0;
      if (!reply || reply->size() != kPreviewHeaderBytes + std::size_t{kW} * kH * 4) {
        st.SkipWithError(reply ? "a frame came without pixels" : reply.error().c_str());
        return;
      }
    }
  }
  const gpu::GpuStats after = gpu_stats();
  st.counters["passes_per_frame"] = static_cast<double>(after.passes_run - before.passes_run) / kFrames;
  st.counters["textures_per_frame"] = static_cast<double>(after.textures_created - before.textures_created) / kFrames;
  st.counters["first_ms"] = times.front();
  std::vector<double> steady(times.begin() + 5, times.end());
  std::nth_element(steady.begin(), steady.begin() + steady.size() / 2, steady.end());
  st.counters["steady_ms"] = steady[steady.size() / 2];
  // This process's threads (the rasteriser's and the host's bands among
  // them), not the decoders': steadier than the wall time on a busy machine.
  st.counters["steady_cpu_ms"] = steady_cpu * 1000.0 / static_cast<double>(steady.size());
}
void BM_PreviewComposite(benchmark::State& st) { preview_window(st, bench::bench_project(), 5); }
BENCHMARK(BM_PreviewComposite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The second composite from S s: 0 the blurred clip under the shadowed
// title, 3 the turned picture-in-picture, 6 the wipe.
void BM_PreviewSecondComposite(benchmark::State& st) { preview_window(st, bench::second_project(), st.range(0)); }
BENCHMARK(BM_PreviewSecondComposite)
    ->Arg(0)
    ->Arg(3)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace zelvane::desktop::render
