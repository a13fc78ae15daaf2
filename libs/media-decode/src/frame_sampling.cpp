#include "zelvane/media_decode/frame_sampling.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "frame_buffers.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::media_decode {
namespace {

struct Wanted {
  std::int64_t index = 0;
  std::size_t position = 0;
};

// Instants per ffmpeg pass: keeps the filter well inside one argument's limit
// (128 KiB on Linux).
constexpr std::size_t kInstantsPerPass = 1024;
// ffmpeg's expression parser refuses long flat sums; terms are summed in
// parenthesised groups of this many.
constexpr std::size_t kTermsPerGroup = 32;

std::string grouped_sum(std::span<const std::string> terms) {
  if (terms.size() <= kTermsPerGroup) {
    std::string sum;
    for (const std::string& term : terms) sum += (sum.empty() ? "" : "+") + term;
    return "(" + sum + ")";
  }
  const std::size_t share = (terms.size() + kTermsPerGroup - 1) / kTermsPerGroup;
  std::vector<std::string> groups;
  for (std::size_t at = 0; at < terms.size(); at += share) {
    groups.push_back(grouped_sum(terms.subspan(at, std::min(share, terms.size() - at))));
  }
  return grouped_sum(groups);
}

// The file's frames at its decoding rate from its start, as a decoder gives
// them (rate_filter), of which only the wanted slots pass on.
std::string instants_filter(std::span<const Wanted> instants, const VideoProbe& probe) {
  std::vector<std::string> terms;
  terms.reserve(instants.size());
  for (const Wanted& w : instants) terms.push_back("eq(n," + std::to_string(w.index) + ")");
  return rate_filter(probe, 0) + ",select='" + grouped_sum(terms) + "'";
}

// One ffmpeg pass delivering the frames of `instants` (distinct, ascending)
// into `pixels`; each frame is handed to `take` with its place in `instants`.
// Fails when ffmpeg cannot be started; else the cause when the stream ends
// before the last instant.
std::expected<std::optional<std::string>, std::string> run_pass(const std::filesystem::path& path,
                                                                std::span<const Wanted> instants,
                                                                const VideoProbe& probe, std::span<std::uint8_t> pixels,
                                                                const std::function<void(std::size_t)>& take) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  if (!probe.decoder.empty()) request.args.insert(request.args.end(), {"-c:v", probe.decoder});
  std::string filters = probe.still ? std::string() : instants_filter(instants, probe);
  if (auto picture = picture_filters(probe, false); !picture.empty()) {
    filters += (filters.empty() ? "" : ",") + picture;
  }
  request.args.insert(request.args.end(), {"-noautorotate", "-i", process::file_input_word(path.native()), "-map",
                                           "0:" + std::to_string(probe.stream_index), "-an", "-sn", "-dn"});
  if (!filters.empty()) request.args.insert(request.args.end(), {"-vf", std::move(filters)});
  request.args.insert(request.args.end(), {"-fps_mode", "passthrough", "-frames:v", std::to_string(instants.size()),
                                           "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Discard;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected("failed to spawn ffmpeg: " + child.error());
  for (std::size_t i = 0; i < instants.size(); ++i) {
    if (auto filled = fill_from_pipe(child->stdout_fd(), pixels); !filled) return std::move(filled.error());
    take(i);
  }
  return std::nullopt;
  // ~ChildProcess kills what may be left of ffmpeg and reaps it.
}

// The wanted times in ascending frame index, and the distinct indices, each
// with the run of `wanted` that asks for it.
struct SamplePlan {
  std::vector<Wanted> wanted;
  std::vector<Wanted> instants;  // position: the run's first place in `wanted`

  [[nodiscard]] std::span<const Wanted> run(std::size_t instant) const {
    const std::size_t begin = instants[instant].position;
    const std::size_t end = instant + 1 < instants.size() ? instants[instant + 1].position : wanted.size();
    return std::span<const Wanted>(wanted).subspan(begin, end - begin);
  }
};

// The instants from `served` on, after the stream ended with `cause`: past
// the end of the file, they show its last frame, as in decode_frame_at.
void deliver_missing(const std::filesystem::path& path, const MediaFileKey& file, const VideoProbe& p,
                     const SamplePlan& plan, std::size_t served, const std::string& cause,
                     const SampledFrameSink& deliver) {
  const std::int64_t first = plan.instants[served].index;
  std::string ended = stream_ended_text(first, p.width, p.height, cause);
  auto last = first > 0 && stream_ended(ended) ? find_last_frame(path, file, p, first, false)
                                               : std::expected<LastFrame, std::string>(std::unexpect, ended);
  for (std::size_t instant = served; instant < plan.instants.size(); ++instant) {
    for (const Wanted& w : plan.run(instant)) {
      if (!last) {
        deliver(w.position, std::unexpected(last.error()));
      } else {
        deliver(w.position, SampledFrame{p.width, p.height, *last->frame.pixels});
      }
    }
  }
}

}  // namespace

void decode_frames_at(const std::filesystem::path& path, std::span<const double> seconds,
                      const SampledFrameSink& deliver) {
  SamplePlan plan;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (!std::isfinite(seconds[i]) || seconds[i] < 0.0) {
      deliver(i, std::unexpected("invalid seek time: " + seek_time_text(seconds[i])));
    } else {
      plan.wanted.push_back({0, i});
    }
  }
  if (plan.wanted.empty()) return;
  const auto fail_from = [&](std::size_t first, const std::string& message) {
    for (std::size_t i = first; i < plan.wanted.size(); ++i) deliver(plan.wanted[i].position, std::unexpected(message));
  };

  auto file = media_file_key(path);
  if (!file) return fail_from(0, "video file not found: " + process::path_text(path));
  auto probe = probe_video_cached(path, *file);
  if (!probe) return fail_from(0, probe.error());
  const VideoProbe& p = **probe;
  const auto count = known_frame_count(*file);
  for (Wanted& w : plan.wanted) {
    w.index = p.still ? 0 : frame_index_at(seconds[w.position], p.fps);
    if (count && *count > 0 && w.index >= *count) w.index = *count - 1;
  }
  std::stable_sort(plan.wanted.begin(), plan.wanted.end(),
                   [](const Wanted& a, const Wanted& b) { return a.index < b.index; });
  for (std::size_t i = 0; i < plan.wanted.size(); ++i) {
    if (i == 0 || plan.wanted[i].index != plan.wanted[i - 1].index) plan.instants.push_back({plan.wanted[i].index, i});
  }

  const auto size = rgba_frame_size(p.width, p.height);
  if (!size) return fail_from(0, size.error());
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(*size);
  } catch (const std::bad_alloc&) {
    return fail_from(0, "cannot allocate a frame buffer of " + std::to_string(*size) + " bytes");
  } catch (const std::length_error&) {
    return fail_from(0, "cannot allocate a frame buffer of " + std::to_string(*size) + " bytes");
  }

  std::size_t served = 0;
  std::expected<std::optional<std::string>, std::string> ended = std::nullopt;
  for (std::size_t from = 0; from < plan.instants.size() && ended && !*ended; from += kInstantsPerPass) {
    const auto pass =
        std::span<const Wanted>(plan.instants).subspan(from, std::min(kInstantsPerPass, plan.instants.size() - from));
    const auto take = [&](std::size_t i) {
      for (const Wanted& w : plan.run(from + i)) deliver(w.position, SampledFrame{p.width, p.height, pixels});
      ++served;
    };
    ended = run_pass(path, pass, p, pixels, take);
  }
  if (!ended) return fail_from(plan.instants[served].position, ended.error());
  if (served < plan.instants.size()) deliver_missing(path, *file, p, plan, served, **ended, deliver);
}

}  // namespace zelvane::media_decode
