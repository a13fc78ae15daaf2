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
//   window playback  the editor's viewer playing the whole 10 s of the first
//                   composite (with its tone on an audio track) at 640 x 360,
//                   clip A read from its preview copy (960 x 540, made first),
//                   through the router as the window's page calls it: frames
//                   asked for ahead on the real clock (at most 0.5 s), one at a time, late
//                   ones dropped, the sound mixed 0.6 s ahead in 4096-
//                   sample blocks on a thread of its own. shown_per_s is the
//                   frames shown a second (30 at most); audio_late the blocks
//                   that came after their time (a gap in the sound); lag_ms
//                   the median of how long a shown frame's time had passed
//                   when it went on screen (the picture behind the sound).
//                   Its floor: ffmpeg alone decoding both clips and laying B
//                   over A at 640 x 360, unpaced (fps)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_composite.h"

#include "zelvane/desktop/render/render_state.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/frame_render/plan_hash.h"
#include "zelvane/media_decode/proxy_settings.h"
#include "zelvane/media_decode/test_support.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/test_support.h"
#include "zelvane/render_resolve/render_plan.h"

namespace zelvane::desktop {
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

const project_model::MediaPathMap& paths() {
  static const project_model::MediaPathMap p{{"m-still", "/bench/still.png"}, {"m-clip", "/bench/clip.mp4"}};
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
    a.media_paths = with_project ? std::optional<project_model::MediaPathMap>(paths()) : std::nullopt;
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

namespace window {

constexpr std::int64_t kFrame = bench::kSecond / 30;
constexpr std::int64_t kEnd = 10 * bench::kSecond;
constexpr std::uint32_t kViewW = 640, kViewH = 360;
constexpr auto kStartDelay = std::chrono::milliseconds(150);
constexpr auto kVsync = std::chrono::microseconds(16'667);
constexpr int kAudioBlock = 4096;
constexpr double kAudioRate = 44'100;
constexpr std::int64_t kAudioAhead = 600'000;
constexpr double kMaxAhead = 500'000;

// The viewer's schedule: the next frame on the grid ahead of the clock by the
// time an answer takes (at most half a second), one asked for at a time.
class FrameSchedule {
 public:
  std::optional<std::int64_t> next(std::int64_t now) {
    if (in_flight_ >= 1) return std::nullopt;
    const auto target = static_cast<double>(now) + std::min(latency_, kMaxAhead);
    std::int64_t t = static_cast<std::int64_t>(std::ceil(target / kFrame)) * kFrame;
    if (t <= last_) t = last_ + kFrame;
    if (t >= kEnd) return std::nullopt;
    last_ = t;
    ++in_flight_;
    return t;
  }
  void answered(std::int64_t took) {
    in_flight_ = std::max(0, in_flight_ - 1);
    latency_ = 0.7 * latency_ + 0.3 * static_cast<double>(took);
  }
  [[nodiscard]] int in_flight() const noexcept { return in_flight_; }

 private:
  std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
  int in_flight_ = 0;
  double latency_ = 2.0 * kFrame;
};

// The composite with its tone on an audio track, as the editor holds it.
JsonValue project_with_sound() {
  JsonValue doc = bench::bench_project();
  doc["scenes"][0]["tracks"]["audio"] = JsonValue::array({bench::track(
      "sound",
      JsonValue::array({bench::element("audio", "tone", 0, kEnd, {{"mediaId", "tone"}, {"sourceType", "upload"}})}),
      "audio")});
  return doc;
}

// Clip A's preview copy (1920 x 1080 is above the copies' long edge), made by
// the core's own encode, as the editor has it made on import; empty when
// ffmpeg fails.
const std::string& preview_copy_of_a() {
  static const std::string copy = [] {
    const auto source = bench::media().dir / "a.mp4";
    const auto output = bench::media().dir / "a-preview.mp4";
    const auto args = media_decode::proxy_ffmpeg_args(source, output, media_decode::default_proxy_spec());
    const bool made = media_decode::test::run_ffmpeg_quietly({args.begin() + 1, args.end()});
    return made ? output.string() : std::string();
  }();
  return copy;
}

// The paths the viewer reads: the preview copy in place of clip A.
JsonValue media_paths_value() {
  JsonValue paths = JsonValue::object();
  for (const auto& [id, path] : bench::bench_media_paths()) paths[id] = path;
  paths["a"] = preview_copy_of_a();
  paths["tone"] = (bench::media().dir / "tone.wav").string();
  return paths;
}

// One call as the page sends it: the body's text, through the router.
CommandMessage message(std::string name, const JsonValue& args) {
  auto payload = JsonPayload::from_text(JsonValue{{"args", args}}.dump());
  return CommandMessage{std::move(name), std::move(*payload)};
}

JsonValue source_args(std::int64_t time, bool with_project) {
  JsonValue a{{"projectId", "bench-window"}, {"projectRevision", 1}, {"mediaPathsRevision", 1}};
  a["mediaTimeTicks"] = time;
  if (with_project) {
    a["project"] = project_with_sound();
    a["mediaPaths"] = media_paths_value();
  }
  return a;
}

JsonValue frame_args(std::int64_t time, bool with_project) {
  JsonValue a = source_args(time, with_project);
  a["width"] = kViewW;
  a["height"] = kViewH;
  return a;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

struct Arrival {
  std::int64_t time = 0;
  std::int64_t asked = 0;
  std::int64_t at = 0;
  bool ok = false;
};

}  // namespace window

void BM_WindowPlayback(benchmark::State& st) {
  using namespace window;
  using Clock = std::chrono::steady_clock;
  if (!bench::media().ok || preview_copy_of_a().empty()) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  CommandRouter router;
  router.manage(std::make_shared<AppState>());
  if (auto init = router.call("render_init", JsonValue::object()); !init.ok()) {
    st.SkipWithError(init.text.c_str());
    return;
  }
  // The paused viewer's frame at 0 and the first block, as the editor opens.
  if (auto still = router.call(message("render_frame", frame_args(0, true))); !still.ok()) {
    st.SkipWithError(still.text.c_str());
    return;
  }
  JsonValue first_block = source_args(0, true);
  first_block["frameIndex"] = 0;
  first_block["frameSamples"] = kAudioBlock;
  if (auto sound = router.call(message("audio_preview_frame", first_block)); !sound.ok()) {
    st.SkipWithError(sound.text.c_str());
    return;
  }

  int shown = 0, dropped = 0, failed = 0, audio_blocks = 0, audio_late = 0;
  std::vector<double> lag_ms, answer_ms;
  for (auto _ : st) {
    const Clock::time_point start = Clock::now() + kStartDelay;
    const auto clock = [start] {
      return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Arrival> arrivals;
    int outstanding = 0;
    bool stop = false;

    std::thread sound([&] {
      double mixed = 0;
      for (int index = 1;; ++index) {
        {
          std::unique_lock lock(m);
          // The page's pump: mix while less than 0.6 s is ahead, else look again in 100 ms.
          while (!stop && static_cast<std::int64_t>(mixed) - clock() >= kAudioAhead)
            cv.wait_for(lock, std::chrono::milliseconds(100));
          if (stop || mixed >= kEnd) return;
        }
        JsonValue a = source_args(static_cast<std::int64_t>(std::llround(mixed)), false);
        a["frameIndex"] = index;
        a["frameSamples"] = kAudioBlock;
        const auto answer = router.call(message("audio_preview_frame", a));
        const bool late = clock() > static_cast<std::int64_t>(mixed);
        std::lock_guard lock(m);
        ++audio_blocks;
        if (!answer.ok()) ++failed;
        if (late && mixed > 0) ++audio_late;
        mixed += kAudioBlock / kAudioRate * bench::kSecond;
      }
    });

    FrameSchedule schedule;
    std::vector<std::int64_t> waiting;  // frames come back in any order
    Clock::time_point vsync = start;
    std::unique_lock lock(m);
    for (;;) {
      const std::int64_t now = std::max<std::int64_t>(0, clock());
      if (now >= kEnd) break;
      while (!arrivals.empty()) {
        const Arrival a = arrivals.front();
        arrivals.pop_front();
        schedule.answered(a.at - a.asked);
        answer_ms.push_back(static_cast<double>(a.at - a.asked) / 1000.0);
        if (!a.ok) ++failed;
        else if (a.time + kFrame <= now) ++dropped;
        else waiting.insert(std::upper_bound(waiting.begin(), waiting.end(), a.time), a.time);
      }
      // The latest frame whose time has come goes on screen; those before it are dropped.
      const auto due = std::upper_bound(waiting.begin(), waiting.end(), now);
      if (due != waiting.begin()) {
        dropped += static_cast<int>(due - waiting.begin()) - 1;
        lag_ms.push_back(static_cast<double>(now - *(due - 1)) / 1000.0);
        ++shown;
        waiting.erase(waiting.begin(), due);
      }
      while (const auto t = schedule.next(now)) {
        ++outstanding;
        const std::int64_t asked = now;
        // An answer may come on this thread: the lock is not held over the call.
        lock.unlock();
        const bool routed =
            router.invoke(message("render_frame", frame_args(*t, false)), [&, time = *t, asked](CommandAnswer answer) {
              std::lock_guard held(m);
              arrivals.push_back({time, asked, clock(), answer.ok()});
              --outstanding;
              cv.notify_all();
            });
        lock.lock();
        if (!routed) {
          --outstanding;
          ++failed;
          schedule.answered(0);
        }
      }
      while (vsync <= Clock::now()) vsync += kVsync;
      cv.wait_until(lock, vsync, [&] { return !arrivals.empty(); });
    }
    dropped += static_cast<int>(waiting.size());
    stop = true;
    cv.notify_all();
    cv.wait(lock, [&] { return outstanding == 0; });
    lock.unlock();
    sound.join();
  }
  st.counters["shown_per_s"] = shown / 10.0;
  st.counters["dropped"] = dropped;
  st.counters["failed"] = failed;
  st.counters["audio_blocks"] = audio_blocks;
  st.counters["audio_late"] = audio_late;
  st.counters["lag_ms"] = median(lag_ms);
  st.counters["answer_ms"] = median(answer_ms);
}
BENCHMARK(BM_WindowPlayback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WindowPlaybackFloor_Ffmpeg(benchmark::State& st) {
  if (!bench::media().ok) {
    st.SkipWithError("ffmpeg could not make the benchmark media");
    return;
  }
  const auto dir = bench::media().dir;
  double seconds = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = media_decode::test::run_ffmpeg_quietly(
        {"-i", (dir / "a.mp4").string(), "-i", (dir / "b.mp4").string(), "-filter_complex",
         "[0:v]scale=640:360[a];[1:v]scale=320:180[b];[a][b]overlay=320:180:eof_action=pass", "-t", "10", "-f", "null",
         "-"});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      st.SkipWithError("ffmpeg failed");
      return;
    }
  }
  st.counters["fps"] = 300.0 / seconds;
}
BENCHMARK(BM_WindowPlaybackFloor_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zelvane::desktop
