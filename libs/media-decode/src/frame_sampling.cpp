#include "zelvane/media_decode/frame_sampling.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "frame_buffers.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/media_decode/path_text.h"
#include "zelvane/media_decode/process.h"
#include "zelvane/media_decode/tool_location.h"

namespace zelvane::media_decode {
namespace {

struct Wanted {
  std::int64_t index = 0;
  std::size_t position = 0;
};

std::string select_filter(std::span<const Wanted> wanted) {
  std::string expr = "select='";
  std::int64_t previous = -1;
  for (const Wanted& w : wanted) {
    if (w.index == previous) continue;
    if (previous >= 0) expr += '+';
    expr += "eq(n," + std::to_string(w.index) + ")";
    previous = w.index;
  }
  expr += "'";
  return expr;
}

}  // namespace

void decode_frames_at(const std::filesystem::path& path, std::span<const double> seconds,
                      const SampledFrameSink& deliver) {
  std::vector<std::size_t> valid;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (!std::isfinite(seconds[i]) || seconds[i] < 0.0) {
      deliver(i, std::unexpected("invalid seek time: " + seek_time_text(seconds[i])));
    } else {
      valid.push_back(i);
    }
  }
  if (valid.empty()) return;
  const auto fail_all = [&](std::span<const Wanted> rest, const std::string& message) {
    for (const Wanted& w : rest) deliver(w.position, std::unexpected(message));
  };

  std::vector<Wanted> wanted;
  for (std::size_t i : valid) wanted.push_back({0, i});
  auto file = media_file_key(path);
  if (!file) return fail_all(wanted, "video file not found: " + path_text(path));
  auto probe = probe_video_cached(path, *file);
  if (!probe) return fail_all(wanted, probe.error());
  const VideoProbe& p = **probe;
  for (Wanted& w : wanted) w.index = frame_index_at(seconds[w.position], p.fps);
  std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.index < b.index; });

  const auto size = rgba_frame_size(p.width, p.height);
  if (!size) return fail_all(wanted, size.error());
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(*size);
  } catch (const std::bad_alloc&) {
    return fail_all(wanted, "cannot allocate a frame buffer of " + std::to_string(*size) + " bytes");
  } catch (const std::length_error&) {
    return fail_all(wanted, "cannot allocate a frame buffer of " + std::to_string(*size) + " bytes");
  }

  std::size_t distinct = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) distinct += (i == 0 || wanted[i].index != wanted[i - 1].index);
  SpawnRequest request;
  request.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  // Passthrough: the selected frames must not be padded back to a constant rate.
  // "file:" keeps a name with a protocol prefix ("concat:", "http:") a plain file.
  request.args = {"-hide_banner",
                  "-loglevel",
                  "error",
                  "-nostdin",
                  "-i",
                  "file:" + path.native(),
                  "-map",
                  "0:v:0",
                  "-an",
                  "-sn",
                  "-dn",
                  "-vf",
                  select_filter(wanted),
                  "-fps_mode",
                  "passthrough",
                  "-frames:v",
                  std::to_string(distinct),
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "rgba",
                  "pipe:1"};
  request.stdout_mode = OutputMode::Pipe;
  request.stderr_mode = OutputMode::Discard;
  auto child = spawn_process(request);
  if (!child) return fail_all(wanted, "failed to spawn ffmpeg: " + child.error());

  // Each distinct index is read once and handed to every position that wants it.
  std::string ended;  // set once the stream has ended early
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const bool fresh = i == 0 || wanted[i].index != wanted[i - 1].index;
    if (fresh && ended.empty()) {
      if (auto filled = fill_from_pipe(child->stdout_fd(), pixels); !filled) ended = filled.error();
    }
    if (!ended.empty()) {
      deliver(wanted[i].position,
              std::unexpected("ffmpeg stream ended at frame " + std::to_string(wanted[i].index) + " (" +
                              std::to_string(p.width) + "x" + std::to_string(p.height) + "): " + ended));
      continue;
    }
    deliver(wanted[i].position, SampledFrame{p.width, p.height, pixels});
  }
  // ~ChildProcess kills what may be left of ffmpeg and reaps it.
}

}  // namespace zelvane::media_decode
