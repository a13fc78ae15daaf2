#include "zelvane/export_pipeline/audio_mux.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::export_pipeline {

namespace fs = std::filesystem;

namespace {

// Runs ffmpeg with `args` (those after "ffmpeg"), its standard error kept for
// the message of a failure.
std::expected<void, ExportError> run_mux_ffmpeg(std::vector<std::string> args) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = std::move(args);
  request.stdout_mode = process::OutputMode::Discard;
  request.stderr_mode = process::OutputMode::Pipe;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected(ExportError::ffmpeg("failed to spawn ffmpeg mux: " + child.error()));
  auto run = process::capture_child(std::move(*child));
  if (!run) return std::unexpected(ExportError::ffmpeg("ffmpeg audio mux failed: " + run.error()));
  if (!run->status.success()) {
    return std::unexpected(ExportError::ffmpeg(
        "ffmpeg audio mux failed: " +
        std::string(base::trim_white_space(base::lossy_utf8(run->err, base::Utf8Replacement::each_byte)))));
  }
  return {};
}

}  // namespace

std::expected<void, ExportError> check_export_audio(const ExportConfig& config) {
  if (!config.has_audio_to_mux()) return {};
  const std::string& audio = *config.audio_wav_path;
  // Non-blocking, so that a FIFO of that name does not wait for a writer.
  const int fd = ::open(audio.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(ExportError::audio_not_found(audio));
  ::close(fd);
  return {};
}

std::expected<void, ExportError> mux_export_audio(const ExportConfig& config, const ExportCommands& commands) {
  if (!config.has_audio_to_mux() || !commands.mux) return {};
  if (auto audio = check_export_audio(config); !audio) return audio;
  if (auto muxed = run_mux_ffmpeg({commands.mux->begin() + 1, commands.mux->end()}); !muxed) return muxed;
  if (commands.encode_target.lexically_normal() != commands.final_file.lexically_normal()) {
    std::error_code ec;
    fs::remove(commands.encode_target, ec);  // a temporary file left behind harms nothing
  }
  return {};
}

bool format_takes_audio(ExportFormat format) { return format != ExportFormat::Gif; }

std::expected<void, ExportError> check_audio_container(const ExportConfig& config) {
  if (!config.has_audio_to_mux() || format_takes_audio(config.format)) return {};
  // The run's ffmpeg takes the muxer its output's extension names; for gif, the muxer of that name.
  return run_mux_ffmpeg({"-hide_banner", "-nostdin", "-v", "error", "-i",
                         process::file_input_word(*config.audio_wav_path), "-map", "0:a:0", "-c:a",
                         audio_encoder_for(config.format), "-f", std::string(format_extension(config.format)),
                         "pipe:1"});
}

}  // namespace zelvane::export_pipeline
