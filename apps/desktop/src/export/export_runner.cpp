#include "zelvane/desktop/export/export_runner.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "zelvane/base/utf8.h"
#include "zelvane/desktop/export/export_media.h"
#include "zelvane/export_pipeline/audio_mux.h"
#include "zelvane/export_pipeline/encode_pipe.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/export_pipeline/frame_plan.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/export_pipeline/output_files.h"
#include "zelvane/frame_render/frame_renderer.h"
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

// A file the run made (the hidden sibling, the encoder's temporary video):
// removed when the run ends unless it was renamed over the output.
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

  [[nodiscard]] std::expected<void, ExportError> rename_over(const fs::path& output) {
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

// Ends the encode early: the channel closed, ffmpeg killed, both threads
// collected; what the writer and ffmpeg said is dropped.
void abandon(ep::FrameEncodePipe& pipe) {
  pipe.close_channel();
  (void)pipe.abort();
}

}  // namespace

Result run_export_job(const project_model::JsonValue& project_json, const std::optional<std::string>& scene_id_in,
                      const ep::ExportConfig& config, const std::string& output_path,
                      const MediaPathMap& media_paths_in, const ExportHooks& hooks) {
  const Sink sink{hooks};

  auto read = project_model::project_from_value(project_model::JsonValue(project_json));
  if (!read) return std::unexpected(ExportError::unsupported("invalid project: " + read.error()));
  project_model::Project project = std::move(*read);
  const std::string scene_id = scene_id_in.value_or(project.current_scene_id);
  MediaPathMap media_paths = media_paths_in;
  const std::uint64_t run_number = ep::next_export_run_number();
  const auto pid = static_cast<std::uint64_t>(::getpid());

  // What needs no frame is checked before the bakes, the renderer and the
  // encoder: the audio file, and the output's folder by making the hidden
  // sibling there.
  if (auto audio = ep::check_export_audio(config); !audio) return std::unexpected(std::move(audio).error());
  const fs::path output(output_path);
  const fs::path hidden_path = ep::hidden_output_path(output, config, pid, run_number);
  if (auto reserved = ep::reserve_hidden_output(hidden_path); !reserved) {
    return std::unexpected(std::move(reserved).error());
  }
  RunFile hidden(hidden_path);

  // Baked clips live until the run ends.
  BakeFolder bakes(run_number);
  const double flow_fps = config.fps.numerator == 0 || config.fps.denominator == 0
                              ? 30.0
                              : static_cast<double>(config.fps.numerator) / config.fps.denominator;
  if (auto stage = run_optical_flow_stage(project, scene_id, flow_fps, media_paths, project_json, hooks, bakes);
      !stage) {
    return std::unexpected(std::move(stage).error());
  }

  // GPU set-up is synchronous here; the context stays current on this thread.
  // Frames render from `project`, the run's own record with the bakes swapped in.
  auto renderer = frame_render::create_frame_renderer();
  if (renderer && !renderer->gpu.make_current()) {
    renderer = std::unexpected(std::string("failed to make the GPU context current"));
  }
  if (!renderer) {
    return std::unexpected(
        ExportError::compositor("GPU init failed \u2014 refusing solid-color export fallback: " + renderer.error()));
  }

  if (auto valid = ep::validate_export_codec_config(config); !valid) {
    return std::unexpected(ExportError::unsupported(valid.error()));
  }
  auto planned = ep::plan_frame_times(project, scene_id, config.fps);
  if (!planned) return std::unexpected(std::move(planned).error());
  const std::vector<ep::Ticks> times = ep::select_frame_times(*planned, std::nullopt, std::nullopt);
  const std::uint64_t total = times.size();
  sink(ExportProgress::started(total));

  // Without audio the private folder is only named; with audio the encoder writes there.
  auto temp = config.has_audio_to_mux() ? process::private_temp_dir() : process::private_temp_dir_path();
  if (!temp) return std::unexpected(ExportError::io(temp.error()));
  const ep::ExportCommands commands = ep::plan_export_commands(config, output, *temp, pid, run_number);
  // The temporary video goes when the run ends, whatever its outcome.
  std::optional<RunFile> temp_video;
  if (commands.encode_target != commands.final_file) temp_video.emplace(commands.encode_target);
  const ep::EncoderChoice encoder = ep::chosen_video_encoder(config);
  std::fprintf(stderr, "[export] encoder=%s hardware=%s soft=%s\n", encoder.encoder.c_str(),
               encoder.hardware ? "true" : "false", ep::resolve_video_codec(config).c_str());
  std::fflush(stderr);

  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args.assign(commands.video.begin() + 1, commands.video.end());
  request.stdin_mode = process::InputMode::Pipe;
  request.stdout_mode = process::OutputMode::Discard;
  request.stderr_mode = process::OutputMode::Pipe;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected(ExportError::ffmpeg("failed to spawn ffmpeg: " + child.error()));
  auto opened = ep::FrameEncodePipe::open(std::move(*child));
  if (!opened) return std::unexpected(std::move(opened).error());
  ep::FrameEncodePipe& pipe = **opened;

  const std::size_t frame_bytes = std::size_t{config.width} * config.height * 4;
  // One plan for every frame of the run; a plan that cannot be built fails each
  // frame as rendering it would have.
  const auto frame_plan = frame_render::build_frame_plan(project, project_json, scene_id);
  ep::FallbackBudget budget;
  for (std::uint64_t i = 0; i < total; ++i) {
    if (sink.cancelled()) {
      abandon(pipe);
      sink(ExportProgress::cancelled());
      return std::unexpected(ExportError::cancelled());
    }
    ep::FrameBuffer buffer = pipe.take_buffer(frame_bytes);
    auto size = frame_plan
                    ? frame_render::render_export_frame(*renderer, *frame_plan, times[i], media_paths,
                                                        frame_render::OutputSize{config.width, config.height}, buffer)
                    : std::expected<frame_render::OutputSize, std::string>(std::unexpected(frame_plan.error()));
    std::optional<std::string> fallback;
    if (!size) {
      fallback = "compositor render failed: " + size.error();
    } else if (size->width != config.width || size->height != config.height) {
      fallback = "frame size mismatch (" + std::to_string(size->width) + "x" + std::to_string(size->height) + " vs " +
                 std::to_string(config.width) + "x" + std::to_string(config.height) + ")";
    }
    if (fallback) {
      std::fprintf(stderr, "[export] %s \u2014 solid-color fallback\n", fallback->c_str());
      std::fflush(stderr);
      auto charged = ep::report_solid_color_fallback(budget, *fallback);
      if (!charged) {
        abandon(pipe);
        return std::unexpected(std::move(charged).error());
      }
    }
    if (buffer.size() != frame_bytes) {
      abandon(pipe);
      return std::unexpected(ExportError::frame_size_mismatch(frame_bytes, buffer.size()));
    }
    if (!pipe.send(std::move(buffer))) {
      auto aborted = pipe.abort();
      ExportError error = aborted.writer ? ExportError::ffmpeg("ffmpeg exited before all frames were written")
                                         : std::move(aborted.writer).error();
      return std::unexpected(ep::attach_ffmpeg_stderr(std::move(error), aborted.tail));
    }
    sink(ExportProgress::frame(i, total, times[i], static_cast<double>(i + 1) / static_cast<double>(total)));
  }

  pipe.close_channel();
  if (auto written = pipe.join_writer(); !written) {
    pipe.process().kill();
    (void)pipe.process().wait();
    const std::string tail = pipe.join_tail();
    return std::unexpected(ep::attach_ffmpeg_stderr(std::move(written).error(), tail));
  }
  if (sink.cancelled()) {
    pipe.process().kill();
    (void)pipe.process().wait();
    (void)pipe.join_tail();
    sink(ExportProgress::cancelled());
    return std::unexpected(ExportError::cancelled());
  }
  auto status = pipe.process().wait();
  if (!status) return std::unexpected(ExportError::ffmpeg("failed to wait for ffmpeg: " + status.error()));
  const std::string tail = pipe.join_tail();
  if (!status->success()) {
    std::string trimmed(base::trim_white_space(tail));
    sink(ExportProgress::failed(trimmed));
    return std::unexpected(ExportError::ffmpeg(std::move(trimmed)));
  }
  const std::uint64_t frame_buffers = pipe.buffers_allocated();
  opened->reset();

  if (auto muxed = ep::mux_export_audio(config, commands); !muxed) return std::unexpected(std::move(muxed).error());
  if (auto moved = hidden.rename_over(output); !moved) return std::unexpected(std::move(moved).error());
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(output, ec);
  if (ec) return std::unexpected(ExportError::io(ec.message()));
  sink(ExportProgress::done(bytes, frame_buffers));
  return bytes;
}

}  // namespace zelvane::desktop
