/*
 * Runs one ffmpeg command to its end on the calling thread and turns the outcome into a value:
 * nothing on success, else a text telling whether starting, waiting, the caller's cancel flag or
 * ffmpeg's own exit status ended it.
 */
#include "zelvane/media_decode/ffmpeg_runner.h"

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::media_decode {

std::expected<void, std::string> run_ffmpeg_blocking(const std::vector<std::string>& args,
                                                     const std::atomic<bool>& cancel) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = args;
  request.stderr_mode = process::OutputMode::Pipe;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected("failed to run ffmpeg: " + child.error());

  process::CaptureOptions options;
  options.cancel = &cancel;
  options.stdout_limit = 0;  // not piped: nothing to keep
  auto run = process::capture_child(std::move(*child), options);
  if (!run) return std::unexpected("ffmpeg wait failed: " + run.error());
  // Tested before the exit status, so a cancelled run gives this bare text and not ffmpeg's
  // failure message.
  if (run->cancelled) return std::unexpected(std::string("cancelled"));
  if (run->status.success()) return {};
  // Stderr that is not valid UTF-8 is left out whole; the message then ends after the status.
  const std::string_view err = base::is_valid_utf8(run->err) ? base::trim_white_space(run->err) : std::string_view();
  return std::unexpected("ffmpeg failed (" + run->status.text() + "): " + std::string(err));
}

}  // namespace zelvane::media_decode
