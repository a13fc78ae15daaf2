#pragma once
// One export run: a scene of a project becomes a video file.
//
// The library's nouns: a run (run_export_job) reads the project, bakes its
// slow-motion clips (export_media.h), draws its frames on render lanes
// (render_lanes.h) and feeds them to the encoder; ExportHooks carry its
// progress events, its cancel check and its notes back to whoever started it
// (a direct job or the render queue, which own the job's records). Nothing
// here keeps state between runs but the run numbers and the hardware
// encoders' probe.
//
// The same runner serves direct export jobs (export_start) and the render
// queue's job thread; they differ only in the scene id and the three hooks.
// The run blocks its caller's thread; the hooks are called on that thread.
//
// Right after reading the project, before anything is baked, rendered or
// encoded (and before any event), the run checks what needs no frame: the
// audio file ("audio file not found: " + path, as the mux says it), that the
// container takes audio (a GIF with audio: "ffmpeg error: ffmpeg audio mux
// failed: " + ffmpeg's words, check_audio_container) and the output's folder,
// by making the hidden sibling there ("io error: cannot write to the output
// folder " + folder + ": " + reason).
//
// Files: the hidden sibling and, with audio to mux, the encoder's temporary
// video are removed when the run ends, whatever its outcome; only a finished
// export leaves a file, at the output path. Baked clips go with their folder.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/media_paths.h"

namespace zelvane::export_jobs {

// One progress event of a run.
struct ExportProgress {
  enum class Kind : std::uint8_t { Started, Frame, Done, Failed, Cancelled };
  Kind kind = Kind::Started;
  std::uint64_t frame_total = 0;    // Started, Frame
  std::uint64_t index = 0;          // Frame: 0-based
  std::int64_t time = 0;            // Frame: the instant, microsecond ticks
  double progress = 0.0;            // Frame: (index + 1) / frame_total
  std::uint64_t bytes_written = 0;  // Done
  std::string message;              // Failed
  std::uint64_t frame_buffers = 0;  // Done: frame buffers the run allocated (at most six)

  static ExportProgress started(std::uint64_t total) {
    ExportProgress e;
    e.frame_total = total;
    return e;
  }
  static ExportProgress frame(std::uint64_t index, std::uint64_t total, std::int64_t at, double fraction) {
    ExportProgress e;
    e.kind = Kind::Frame;
    e.index = index;
    e.frame_total = total;
    e.time = at;
    e.progress = fraction;
    return e;
  }
  static ExportProgress done(std::uint64_t bytes, std::uint64_t buffers = 0) {
    ExportProgress e;
    e.kind = Kind::Done;
    e.bytes_written = bytes;
    e.frame_buffers = buffers;
    return e;
  }
  static ExportProgress failed(std::string text) {
    ExportProgress e;
    e.kind = Kind::Failed;
    e.message = std::move(text);
    return e;
  }
  static ExportProgress cancelled() {
    ExportProgress e;
    e.kind = Kind::Cancelled;
    return e;
  }
};

struct ExportHooks {
  std::function<void(const ExportProgress&)> progress;
  std::function<bool()> cancelled;               // polled before each bake, each frame and after the last
  std::function<void(const std::string&)> note;  // the job's pipelineNote
  // Whether frames may go to the encoder as yuv420p planes where the encoder
  // takes them; false keeps every frame on the RGBA road.
  bool planar_frames = true;
};

// Renders every frame of the scene (the project's currentSceneId when none is
// given) on a GPU renderer of its own and encodes them; answers the size of
// the finished output file.
[[nodiscard]] std::expected<std::uint64_t, export_pipeline::ExportError> run_export_job(
    const project_model::JsonValue& project, const std::optional<std::string>& scene_id,
    const export_pipeline::ExportConfig& config, const std::string& output_path,
    const project_model::MediaPathMap& media_paths, const ExportHooks& hooks);

// The runner as a value: the queue and the direct jobs call the one their
// owner holds, which tests replace with a fake.
using ExportRunner = std::function<std::expected<std::uint64_t, export_pipeline::ExportError>(
    const project_model::JsonValue& project, const std::optional<std::string>& scene_id,
    const export_pipeline::ExportConfig& config, const std::string& output_path,
    const project_model::MediaPathMap& media_paths, const ExportHooks& hooks)>;

}  // namespace zelvane::export_jobs
