#include "zelvane/export_jobs/export_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <system_error>

#include "zelvane/base/utf8.h"
#include "zelvane/export_jobs/export_media.h"
#include "zelvane/export_jobs/render_lanes.h"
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
#include "zelvane/project_model/snapshot_copies.h"

namespace zelvane::export_jobs {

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
  project_model::Project project{};  // as read, bakes swapped in; counts the frames
  // The frame loop's own copy of `project`, taken once after the optical-flow stage.
  project_model::Project frames_project{};
  std::string scene_id{};
  project_model::MediaPathMap media_paths{};
  std::uint64_t run_number = 0;
  std::uint64_t pid = 0;
  fs::path output{};
  std::optional<RunFile> hidden{};
  std::optional<BakeFolder> bakes{};  // baked clips live until the run ends
  std::optional<frame_render::FrameRenderer> renderer{};
  std::vector<ep::Ticks> times{};
  // One plan for every frame of the run; a plan that cannot be built fails each
  // frame as rendering it would have.
  std::expected<frame_render::FramePlan, std::string> plan{};
  std::future<void> encoder_probe{};  // the hardware encoders, probed beside the set-up
  bool planar = false;                // frames go to the encoder as yuv420p planes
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
  run.frames_project = project_model::clone_project_for_export(run.project);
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
Step charge_fallback(const ExportRun& run, const std::expected<FrameSize, std::string>& size,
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

// A lane of the run: one frame renderer, current on the lane's thread. The
// first lane draws on the run's renderer; a second makes its own on its
// thread, with the first's sources, rasters and planar choice.
class GpuLane final : public LaneRenderer {
 public:
  GpuLane(const ExportRun& run, frame_render::FrameRenderer& renderer) : run_(run), renderer_(renderer) {}

  void attach() override { current_ = renderer_.gpu.make_current(); }
  void detach() override { renderer_.gpu.release_current(); }

  void walk(std::uint64_t index) override {
    if (!current_) {
      walked_ = std::unexpected(std::string("failed to make the GPU context current"));
    } else if (!run_.plan) {
      walked_ = std::unexpected(run_.plan.error());
    } else {
      walked_ = frame_render::walk_frame_layers(renderer_, *run_.plan, run_.times[index], run_.media_paths,
                                                frame_render::OutputSize{run_.config.width, run_.config.height});
    }
  }

  std::expected<FrameSize, std::string> draw(FrameBuffer& buffer) override {
    if (!walked_) return std::unexpected(walked_.error());
    auto size = frame_render::draw_export_frame(renderer_, *walked_, run_.planar, buffer);
    if (!size) return std::unexpected(std::move(size).error());
    return FrameSize{size->width, size->height};
  }

 private:
  const ExportRun& run_;
  frame_render::FrameRenderer& renderer_;
  bool current_ = false;
  std::expected<frame_render::WalkResult, std::string> walked_ = std::unexpected(std::string());
};

// The second lane owns its renderer.
class OwnedGpuLane final : public LaneRenderer {
 public:
  OwnedGpuLane(const ExportRun& run, frame_render::FrameRenderer renderer)
      : renderer_(std::move(renderer)), lane_(run, renderer_) {}
  void attach() override { lane_.attach(); }
  void detach() override { lane_.detach(); }
  void walk(std::uint64_t index) override { lane_.walk(index); }
  std::expected<FrameSize, std::string> draw(FrameBuffer& buffer) override { return lane_.draw(buffer); }

 private:
  frame_render::FrameRenderer renderer_;
  GpuLane lane_;
};

std::unique_ptr<LaneRenderer> make_second_lane(const ExportRun& run) {
  auto renderer = frame_render::create_frame_renderer();
  if (!renderer) return nullptr;
  renderer->planar_frames = run.renderer->planar_frames;
  renderer->sources = run.renderer->sources;
  renderer->shared_rasters = run.renderer->shared_rasters;
  return std::make_unique<OwnedGpuLane>(run, std::move(*renderer));
}

// Starts the decoders of clips beginning within the lead past frame `index`,
// off the walks: a decoder's start probes its file first.
RenderLanes::PrepareAhead decoders_ahead(const ExportRun& run) {
  return [&run, sources = run.renderer->sources, planar = run.renderer->planar_frames](std::uint64_t index) {
    if (!run.plan) return;
    const ep::Ticks time = run.times[index];
    const ep::Ticks ahead = time + std::min(kDecoderLead, run.times.back() - time);
    frame_render::prepare_upcoming_videos(sources, planar, *run.plan, time, ahead, run.media_paths);
  };
}

// Every frame rendered and sent to the encoder, with a Frame event each.
Step encode_frames(ExportRun& run, ep::FrameEncodePipe& pipe) {
  const std::size_t pixels = std::size_t{run.config.width} * run.config.height;
  const std::size_t frame_bytes = run.planar ? pixels + pixels / 2 : pixels * 4;
  const std::uint64_t total = run.times.size();
  ep::FallbackBudget budget;
  GpuLane first(run, *run.renderer);
  RenderLanes lanes(
      total, first, [&run] { return make_second_lane(run); }, decoders_ahead(run));
  bool cancelled = false;
  FrameFeed feed;
  feed.cancelled = [&run, &cancelled] { return cancelled = run.sink.cancelled(); };
  // A frame in hand per lane, within the export's frame buffers.
  feed.buffer_free = [&pipe] { return pipe.buffer_free(kFrameBuffers); };
  feed.take_buffer = [&pipe, frame_bytes] { return pipe.take_buffer(frame_bytes); };
  feed.deliver = [&](std::uint64_t i, RenderLanes::Drawn drawn) -> Step {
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
    return {};
  };
  auto rendered = render_frames(lanes, total, feed);
  if (cancelled) {
    abandon(pipe);
    run.sink(ExportProgress::cancelled());
  }
  return rendered;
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
                      const ep::ExportConfig& config, const std::string& output_path,
                      const project_model::MediaPathMap& media_paths, const ExportHooks& hooks) {
  ExportRun run{.project_json = project_json,
                .config = config,
                .sink = Sink{hooks},
                .media_paths = media_paths,
                .output = fs::path(output_path)};
  if (auto checked = check_run(run, scene_id); !checked) return std::unexpected(std::move(checked).error());
  if (auto prepared = prepare_run(run, hooks); !prepared) return std::unexpected(std::move(prepared).error());
  auto pipe = open_encoder(run);
  if (!pipe) return std::unexpected(std::move(pipe).error());
  if (auto encoded = encode_frames(run, **pipe); !encoded) return std::unexpected(std::move(encoded).error());
  return finish_run(run, **pipe);
}

}  // namespace zelvane::export_jobs
