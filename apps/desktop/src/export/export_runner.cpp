#include "zelvane/desktop/export/export_runner.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "zelvane/base/utf8.h"
#include "zelvane/desktop/editor/snapshot_copies.h"
#include "zelvane/desktop/export/export_media.h"
#include "zelvane/export_pipeline/audio_mux.h"
#include "zelvane/export_pipeline/encode_pipe.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/export_pipeline/frame_plan.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/export_pipeline/output_files.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/process/tool_location.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::desktop {

namespace fs = std::filesystem;
namespace ep = export_pipeline;
using ep::ExportError;
using Result = std::expected<std::uint64_t, ExportError>;

namespace {

using Step = std::expected<void, ExportError>;

// How far ahead of its first frame a clip's decoder is started: frames that
// need no drawing pass by at several times their speed, and a decoder takes
// a probe and ffmpeg's start-up before its first frame.
constexpr ep::Ticks kDecoderLead = 3'000'000;

// The frame buffers an export holds at most: those queued for the encoder,
// the one being written and those being drawn.
constexpr std::size_t kFrameBuffers = 6;

// A file the run made (the hidden sibling): removed when the run ends unless
// it was renamed over the output.
class RunFile {
 public:
  explicit RunFile(fs::path path) : path_(std::move(path)) {}
  ~RunFile() {
    if (committed_) return;
    std::error_code ec;
    fs::remove(path_, ec);
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  [[nodiscard]] Step rename_over(const fs::path& output) {
    std::error_code ec;
    fs::rename(path_, output, ec);
    if (ec) return std::unexpected(ExportError::io("failed to move the export into place: " + ec.message()));
    committed_ = true;
    return {};
  }

 private:
  fs::path path_;
  bool committed_ = false;
};

struct Sink {
  const ExportHooks& hooks;
  void operator()(ExportProgress event) const {
    if (hooks.progress) hooks.progress(event);
  }
  [[nodiscard]] bool cancelled() const { return hooks.cancelled && hooks.cancelled(); }
};

// Everything one run holds, from the one read of the project to its end.
struct ExportRun {
  const project_model::JsonValue& project_json;
  const ep::ExportConfig& config;
  const Sink sink;
  project_model::Project project;  // as read, bakes swapped in; counts the frames
  // The frame loop's own copy of `project`, taken once after the optical-flow stage.
  project_model::Project frames_project;
  std::string scene_id;
  MediaPathMap media_paths;
  std::uint64_t run_number = 0;
  std::uint64_t pid = 0;
  fs::path output;
  std::optional<RunFile> hidden;
  std::optional<BakeFolder> bakes;  // baked clips live until the run ends
  std::optional<frame_render::FrameRenderer> renderer;
  std::vector<ep::Ticks> times;
  // One plan for every frame of the run; a plan that cannot be built fails each
  // frame as rendering it would have.
  std::expected<frame_render::FramePlan, std::string> plan;
  std::future<void> encoder_probe;  // the hardware encoders, probed beside the set-up
  bool planar = false;              // frames go to the encoder as yuv420p planes
  // The text rasters of the run's renderers.
  std::shared_ptr<frame_render::SharedRasters> rasters = std::make_shared<frame_render::SharedRasters>();
  // The first frame's decoders and texts, started beside the renderer; last,
  // so that they end before what they read goes.
  std::future<void> first_videos{};
  std::future<void> first_texts{};
};

// `work` on a thread of its own, or here when no thread can be started.
std::future<void> beside(std::function<void()> work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    work();
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
}

// Ends the encode early: the channel closed, ffmpeg killed, both threads
// collected; what the writer and ffmpeg said is dropped.
void abandon(ep::FrameEncodePipe& pipe) {
  pipe.close_channel();
  (void)pipe.abort();
}

// What needs no frame is checked before the bakes, the renderer and the
// encoder: the audio file, that the container takes it (a GIF does not, and
// the encoder would stop at its first frames), and the output's folder by
// making the hidden sibling there.
Step check_run(ExportRun& run, const std::optional<std::string>& scene_id) {
  auto read = project_model::project_from_value(project_model::JsonValue(run.project_json));
  if (!read) return std::unexpected(ExportError::unsupported("invalid project: " + read.error()));
  run.project = std::move(*read);
  run.scene_id = scene_id.value_or(run.project.current_scene_id);
  run.run_number = ep::next_export_run_number();
  run.pid = static_cast<std::uint64_t>(::getpid());
  if (auto audio = ep::check_export_audio(run.config); !audio) return audio;
  if (auto container = ep::check_audio_container(run.config); !container) return container;
  const fs::path hidden_path = ep::hidden_output_path(run.output, run.config, run.pid, run.run_number);
  if (auto reserved = ep::reserve_hidden_output(hidden_path); !reserved) return reserved;
  run.hidden.emplace(hidden_path);
  return {};
}

// The bakes, the renderer, the settings and the frame instants; Started once
// they are known.
Step prepare_run(ExportRun& run, const ExportHooks& hooks) {
  run.encoder_probe = beside([] { (void)ep::probe_hw_encoders(); });
  run.bakes.emplace(run.run_number);
  const ep::ExportConfig& config = run.config;
  const double flow_fps = config.fps.numerator == 0 || config.fps.denominator == 0
                              ? 30.0
                              : static_cast<double>(config.fps.numerator) / config.fps.denominator;
  if (auto stage = run_optical_flow_stage(run.project, run.scene_id, flow_fps, run.media_paths, run.project_json, hooks,
                                          *run.bakes);
      !stage) {
    return stage;
  }
  run.frames_project = clone_project_for_export(run.project);
  // The frame instants and the plan need no GPU: the first frame's decoders
  // and texts start on them while the renderer is made, as planes where the
  // software encoder would take them (the hardware probe may still choose
  // otherwise; a decoder of the other kind is then started). Their errors
  // are reported after the renderer's.
  auto valid = ep::validate_export_codec_config(config);
  std::expected<std::vector<ep::Ticks>, ExportError> planned;
  if (valid) planned = ep::plan_frame_times(run.project, run.scene_id, config.fps);
  if (valid && planned) run.times = ep::select_frame_times(*planned, std::nullopt, std::nullopt);
  run.plan = frame_render::build_frame_plan(run.frames_project, run.project_json, run.scene_id);
  const bool planar = hooks.planar_frames && ep::takes_planar_frames(config, ep::resolve_video_codec(config));
  if (valid && planned && run.plan && !run.times.empty()) {
    const frame_render::LayerSources sources = frame_render::default_layer_sources();
    run.first_videos = beside([&run, sources, planar] {
      frame_render::prepare_upcoming_videos(sources, planar, *run.plan, run.times.front() - 1, run.times.front(),
                                            run.media_paths);
    });
    run.first_texts = beside([&run, sources] {
      frame_render::rasterise_texts_at(*run.rasters, sources, *run.plan, run.times.front(), run.config.height);
    });
  }
  // GPU set-up is synchronous here; the context stays current on this thread.
  auto renderer = frame_render::create_frame_renderer();
  if (renderer && !renderer->gpu.make_current()) {
    renderer = std::unexpected(std::string("failed to make the GPU context current"));
  }
  if (!renderer) {
    return std::unexpected(
        ExportError::compositor("GPU init failed \u2014 refusing solid-color export fallback: " + renderer.error()));
  }
  run.renderer.emplace(std::move(*renderer));
  run.renderer->shared_rasters = run.rasters;
  run.renderer->planar_frames = planar;
  if (!valid) return std::unexpected(ExportError::unsupported(valid.error()));
  if (!planned) return std::unexpected(std::move(planned).error());
  run.sink(ExportProgress::started(run.times.size()));
  return {};
}

// Starts ffmpeg on the run's command (the audio file its second input) behind
// the frame encode pipe.
std::expected<std::unique_ptr<ep::FrameEncodePipe>, ExportError> open_encoder(ExportRun& run) {
  const ep::ExportConfig& config = run.config;
  // With audio the encoder may need the private folder; without it is only named.
  auto temp = config.has_audio_to_mux() ? process::private_temp_dir() : process::private_temp_dir_path();
  if (!temp) return std::unexpected(ExportError::io(temp.error()));
  run.encoder_probe.wait();
  const ep::EncoderChoice encoder = ep::chosen_video_encoder(config);
  run.planar = run.sink.hooks.planar_frames && ep::takes_planar_frames(config, encoder.encoder);
  run.renderer->planar_frames = run.planar;
  const ep::ExportCommands commands =
      ep::plan_single_pass_export_commands(config, run.output, run.pid, run.run_number, run.planar, run.times.size());
  std::fprintf(stderr, "[export] encoder=%s hardware=%s soft=%s\n", encoder.encoder.c_str(),
               encoder.hardware ? "true" : "false", ep::resolve_video_codec(config).c_str());
  std::fflush(stderr);

  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args.assign(commands.video.begin() + 1, commands.video.end());
  request.stdin_mode = process::InputMode::Pipe;
  request.stdout_mode = process::OutputMode::Discard;
  request.stderr_mode = process::OutputMode::Pipe;
  request.pipe_bytes = 1 << 20;  // a frame in fewer writes
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected(ExportError::ffmpeg("failed to spawn ffmpeg: " + child.error()));
  return ep::FrameEncodePipe::open(std::move(*child));
}

// What a drawn frame's outcome costs: a frame that could not be rendered (or
// came out at another size) is charged to the fallback budget and goes out as
// it is.
Step charge_fallback(const ExportRun& run, const std::expected<frame_render::OutputSize, std::string>& size,
                     ep::FallbackBudget& budget) {
  const ep::ExportConfig& config = run.config;
  std::optional<std::string> fallback;
  if (!size) {
    fallback = "compositor render failed: " + size.error();
  } else if (size->width != config.width || size->height != config.height) {
    fallback = "frame size mismatch (" + std::to_string(size->width) + "x" + std::to_string(size->height) + " vs " +
               std::to_string(config.width) + "x" + std::to_string(config.height) + ")";
  }
  if (!fallback) return {};
  std::fprintf(stderr, "[export] %s \u2014 solid-color fallback\n", fallback->c_str());
  std::fflush(stderr);
  return ep::report_solid_color_fallback(budget, *fallback);
}

// Frames drawn on two renderers at once, each current on a thread of its own:
// on a software rasteriser one frame's passes are drawn while the next frame
// is walked (its videos decoded and uploaded) and drawn on the other. Walks
// take turns in frame order, since decoders read forward; the caller takes
// the frames back in order, so that they reach the encoder in order. Without
// a second renderer every frame goes to the first.
class RenderLanes {
 public:
  struct Drawn {
    ep::FrameBuffer buffer;
    std::expected<frame_render::OutputSize, std::string> size;
  };

  explicit RenderLanes(ExportRun& run) : run_(run) {
    run_.renderer->gpu.release_current();
    threads_.emplace_back([this] { lane(0, &*run_.renderer); });
    std::promise<bool> second;
    auto made = second.get_future();
    threads_.emplace_back([this, &second] {
      auto renderer = frame_render::create_frame_renderer();
      if (renderer) {
        renderer->planar_frames = run_.renderer->planar_frames;
        renderer->sources = run_.renderer->sources;
        renderer->shared_rasters = run_.renderer->shared_rasters;
      }
      second.set_value(renderer.has_value());
      if (renderer) lane(1, &*renderer);
    });
    lanes_ = made.get() ? 2 : 1;
    threads_.emplace_back([this] { prepare_ahead(); });
  }
  ~RenderLanes() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    window_changed_.notify_all();
    for (auto& t : threads_) t.join();
    (void)run_.renderer->gpu.make_current();
  }
  RenderLanes(const RenderLanes&) = delete;
  RenderLanes& operator=(const RenderLanes&) = delete;

  [[nodiscard]] std::uint64_t lanes() const { return lanes_; }

  // Frame `i` to its lane, to be drawn into `buffer`.
  void start(std::uint64_t i, ep::FrameBuffer buffer) {
    {
      std::lock_guard lock(mutex_);
      jobs_[i % lanes_].push_back({i, std::move(buffer)});
    }
    changed_.notify_all();
  }

  // Waits for frame `i`, started earlier.
  Drawn take(std::uint64_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.contains(i); });
    auto node = done_.extract(i);
    return std::move(node.mapped());
  }

 private:
  struct Job {
    std::uint64_t index;
    ep::FrameBuffer buffer;
  };

  void lane(std::size_t n, frame_render::FrameRenderer* renderer) {
    const bool current = renderer->gpu.make_current();
    const std::uint64_t total = run_.times.size();
    const frame_render::OutputSize wanted{run_.config.width, run_.config.height};
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !jobs_[n].empty(); });
        if (stop_) break;
        job = std::move(jobs_[n].front());
        jobs_[n].pop_front();
        changed_.wait(lock, [&] { return stop_ || walk_turn_ == job.index; });
        if (stop_) break;
      }
      const ep::Ticks time = run_.times[job.index];
      std::expected<frame_render::WalkResult, std::string> frame = std::unexpected(std::string());
      if (!current) {
        frame = std::unexpected(std::string("failed to make the GPU context current"));
      } else if (!run_.plan) {
        frame = std::unexpected(run_.plan.error());
      } else {
        // Clips beginning within the lead have their decoders started beside
        // the walks.
        if (job.index + 1 < total) {
          const ep::Ticks ahead = time + std::min(kDecoderLead, run_.times.back() - time);
          std::lock_guard lock(mutex_);
          window_ = {time, ahead};
          window_changed_.notify_one();
        }
        frame = frame_render::walk_frame_layers(*renderer, *run_.plan, time, run_.media_paths, wanted);
      }
      {
        std::lock_guard lock(mutex_);
        walk_turn_ = job.index + 1;
      }
      changed_.notify_all();
      auto size = frame ? frame_render::draw_export_frame(*renderer, *frame, run_.planar, job.buffer)
                        : std::expected<frame_render::OutputSize, std::string>(std::unexpected(frame.error()));
      {
        std::lock_guard lock(mutex_);
        done_.emplace(job.index, Drawn{std::move(job.buffer), std::move(size)});
      }
      changed_.notify_all();
    }
    renderer->gpu.release_current();
  }

  // Starts the decoders of the newest window asked for, off the walks: a
  // decoder's start probes its file first. A window passed over while the
  // last was prepared leaves its clips to start on their first frame.
  void prepare_ahead() {
    const frame_render::LayerSources sources = run_.renderer->sources;
    const bool planar = run_.renderer->planar_frames;
    for (;;) {
      std::pair<ep::Ticks, ep::Ticks> window;
      {
        std::unique_lock lock(mutex_);
        window_changed_.wait(lock, [&] { return stop_ || window_.has_value(); });
        if (stop_) return;
        window = *window_;
        window_.reset();
      }
      frame_render::prepare_upcoming_videos(sources, planar, *run_.plan, window.first, window.second, run_.media_paths);
    }
  }

  ExportRun& run_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable window_changed_;  // the preparer's
  std::deque<Job> jobs_[2];
  std::map<std::uint64_t, Drawn> done_;
  std::optional<std::pair<ep::Ticks, ep::Ticks>> window_;  // (now, ahead) of the newest walk
  std::uint64_t walk_turn_ = 0;
  bool stop_ = false;
  std::uint64_t lanes_ = 1;
  std::vector<std::thread> threads_;
};

// Every frame rendered and sent to the encoder, with a Frame event each.
Step encode_frames(ExportRun& run, ep::FrameEncodePipe& pipe) {
  const std::size_t pixels = std::size_t{run.config.width} * run.config.height;
  const std::size_t frame_bytes = run.planar ? pixels + pixels / 2 : pixels * 4;
  const std::uint64_t total = run.times.size();
  ep::FallbackBudget budget;
  RenderLanes lanes(run);
  std::uint64_t started = 0;
  for (std::uint64_t i = 0; i < total; ++i) {
    if (run.sink.cancelled()) {
      abandon(pipe);
      run.sink(ExportProgress::cancelled());
      return std::unexpected(ExportError::cancelled());
    }
    // A frame in hand per lane, within the export's frame buffers.
    for (; started < total && started < i + lanes.lanes() && (started == i || pipe.buffer_free(kFrameBuffers));
         ++started) {
      lanes.start(started, pipe.take_buffer(frame_bytes));
    }
    RenderLanes::Drawn drawn = lanes.take(i);
    if (auto charged = charge_fallback(run, drawn.size, budget); !charged) {
      abandon(pipe);
      return charged;
    }
    if (drawn.buffer.size() != frame_bytes) {
      abandon(pipe);
      return std::unexpected(ExportError::frame_size_mismatch(frame_bytes, drawn.buffer.size()));
    }
    if (!pipe.send(std::move(drawn.buffer))) {
      auto aborted = pipe.abort();
      ExportError error = aborted.writer ? ExportError::ffmpeg("ffmpeg exited before all frames were written")
                                         : std::move(aborted.writer).error();
      return std::unexpected(ep::attach_ffmpeg_stderr(std::move(error), aborted.tail));
    }
    run.sink(ExportProgress::frame(i, total, run.times[i], static_cast<double>(i + 1) / static_cast<double>(total)));
  }
  return {};
}

// Waits for the encoder, moves the output into place and reports Done.
Result finish_run(ExportRun& run, ep::FrameEncodePipe& pipe) {
  pipe.close_channel();
  if (auto written = pipe.join_writer(); !written) {
    pipe.process().kill();
    (void)pipe.process().wait();
    const std::string tail = pipe.join_tail();
    return std::unexpected(ep::attach_ffmpeg_stderr(std::move(written).error(), tail));
  }
  if (run.sink.cancelled()) {
    pipe.process().kill();
    (void)pipe.process().wait();
    (void)pipe.join_tail();
    run.sink(ExportProgress::cancelled());
    return std::unexpected(ExportError::cancelled());
  }
  auto status = pipe.process().wait();
  if (!status) return std::unexpected(ExportError::ffmpeg("failed to wait for ffmpeg: " + status.error()));
  const std::string tail = pipe.join_tail();
  if (!status->success()) {
    std::string trimmed(base::trim_white_space(tail));
    run.sink(ExportProgress::failed(trimmed));
    return std::unexpected(ExportError::ffmpeg(std::move(trimmed)));
  }
  const std::uint64_t frame_buffers = pipe.buffers_allocated();
  if (auto moved = run.hidden->rename_over(run.output); !moved) return std::unexpected(std::move(moved).error());
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(run.output, ec);
  if (ec) return std::unexpected(ExportError::io(ec.message()));
  run.sink(ExportProgress::done(bytes, frame_buffers));
  return bytes;
}

}  // namespace

Result run_export_job(const project_model::JsonValue& project_json, const std::optional<std::string>& scene_id,
                      const ep::ExportConfig& config, const std::string& output_path, const MediaPathMap& media_paths,
                      const ExportHooks& hooks) {
  ExportRun run{project_json,          config, Sink{hooks}, {}, {}, {}, media_paths, 0, 0,
                fs::path(output_path), {},     {},          {}, {}, {}, {}};
  if (auto checked = check_run(run, scene_id); !checked) return std::unexpected(std::move(checked).error());
  if (auto prepared = prepare_run(run, hooks); !prepared) return std::unexpected(std::move(prepared).error());
  auto pipe = open_encoder(run);
  if (!pipe) return std::unexpected(std::move(pipe).error());
  if (auto encoded = encode_frames(run, **pipe); !encoded) return std::unexpected(std::move(encoded).error());
  return finish_run(run, **pipe);
}

}  // namespace zelvane::desktop
