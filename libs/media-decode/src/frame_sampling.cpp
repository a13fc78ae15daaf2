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

// The microseconds of a decoder's "-ss" text, as ffmpeg reads them:
// "1.501500" -> "1501500".
std::string seek_micros_text(std::int64_t index, double fps) {
  std::string text = decoder_seek_text(index, fps);
  std::erase(text, '.');
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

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

// A filter that leaves one frame per instant, in order: for each, the first
// frame whose timestamp is at or after it, which is the frame a decoder
// started there by input seeking gives (ffmpeg rounds the seek time to the
// stream's time base, halves away from zero, and keeps frames from there).
//
// A frame's new timestamp, in seconds, is the number of instants that its
// predecessor's timestamp already reaches: the frames up to and including the
// one that first reaches an instant share a timestamp, and fps=1 keeps the
// last of each run and repeats it for every instant it serves. After the last
// frame the end of the stream falls on the number of instants reached, so
// instants past the end get no frame.
//
// Instant k is reached by timestamp q (in time-base units) when
// round(U_k / (1e6 * TB)) <= q, that is U_k < (q + 0.5) * TB * 1e6, with U_k
// the instant's microseconds; the margin added to U_k, far below any time
// base's tick, keeps an exact tie on the side ffmpeg's rounding takes. The
// extra quarter second survives the truncation of the new timestamp to the
// time base and is rounded away by fps.
std::string instants_filter(std::span<const Wanted> instants, double fps) {
  std::vector<std::string> terms;
  terms.reserve(instants.size());
  for (const Wanted& w : instants) terms.push_back("lt(" + seek_micros_text(w.index, fps) + ".00000025,ld(0))");
  return "setpts='st(0,(PREV_INPTS+0.5)*TB*1000000);(" + grouped_sum(terms) + "+0.25)/TB',fps=1";
}

// One ffmpeg pass delivering the frames of `instants` (distinct, ascending)
// into `pixels`; each frame is handed to `take` with its place in `instants`.
// Fails when ffmpeg cannot be started; else the cause when the stream ends
// before the last instant.
std::expected<std::optional<std::string>, std::string> run_pass(const std::filesystem::path& path,
                                                                std::span<const Wanted> instants,
                                                                const VideoProbe& probe, double fps,
                                                                std::span<std::uint8_t> pixels,
                                                                const std::function<void(std::size_t)>& take) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  // "-ss 0" drops what lies before the file's start and measures from there,
  // as a decoder's seek does.
  request.args = {"-hide_banner",
                  "-loglevel",
                  "error",
                  "-nostdin",
                  "-ss",
                  "0",
                  "-i",
                  process::file_input_word(path.native()),
                  "-map",
                  "0:v:0",
                  "-an",
                  "-sn",
                  "-dn",
                  "-vf",
                  instants_filter(instants, fps) + rgba_conversion_filter(probe, ","),
                  "-fps_mode",
                  "passthrough",
                  "-frames:v",
                  std::to_string(instants.size()),
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "rgba",
                  "pipe:1"};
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

// The instants from `served` on, after the stream ended with `cause`. As in
// decode_frame_at, a time inside the file whose nearest frame is one past the
// last shows the frame before, which a decoder started there gives. Only the
// first missing instant can have such a frame; for the later ones it lies past
// the end too.
void deliver_missing(const std::filesystem::path& path, const VideoProbe& p, const SamplePlan& plan, std::size_t served,
                     const std::string& cause, std::span<const double> seconds, const SampledFrameSink& deliver) {
  std::optional<std::expected<DecodedFrame, std::string>> before;
  for (std::size_t instant = served; instant < plan.instants.size(); ++instant) {
    const std::int64_t index = plan.instants[instant].index;
    for (const Wanted& w : plan.run(instant)) {
      if (index == 0 || !(seconds[w.position] < p.duration)) {
        deliver(w.position, std::unexpected(stream_ended_text(index, p.width, p.height, cause)));
      } else if (instant != served) {
        deliver(w.position, std::unexpected(stream_ended_text(index - 1, p.width, p.height, cause)));
      } else {
        if (!before) {
          auto decoder = spawn_frame_decoder(path, p, index - 1);
          before = decoder ? read_decoder_frame(*decoder)
                           : std::expected<DecodedFrame, std::string>(std::unexpect, std::move(decoder.error()));
        }
        if (*before) {
          deliver(w.position, SampledFrame{p.width, p.height, *(*before)->pixels});
        } else {
          deliver(w.position, std::unexpected(before->error()));
        }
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
  for (Wanted& w : plan.wanted) w.index = frame_index_at(seconds[w.position], p.fps);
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
    ended = run_pass(path, pass, p, p.fps, pixels, take);
  }
  if (!ended) return fail_from(plan.instants[served].position, ended.error());
  if (served < plan.instants.size()) deliver_missing(path, p, plan, served, **ended, seconds, deliver);
}

}  // namespace zelvane::media_decode
