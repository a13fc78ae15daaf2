#pragma once
// The proxy job: makes the proxy of one source file on the calling thread and
// reports only through events.
//
//   run_proxy_job(host, job id, source, proxies folder, spec, cancel flag)
//     source missing or a folder        -> "proxy source not found: SRC"
//     ffprobe fails (even with a proxy) -> "proxy probe failed: MSG"
//     then, holding the proxy path's lock (two jobs for one proxy path run one
//     after the other, so the second reuses what the first made):
//       a non-empty proxy file exists   -> progress 1.0, done (reused true)
//       else ffmpeg writes STEM.KEY.partial.EXT beside the proxy; its
//       "-progress" lines give 0.0, out_time_us / duration (at most 0.999),
//       1.0 at "progress=end"; the file is renamed into place, progress 1.0
//     the proxy is recorded in proxy-registry.json (failures silent) and
//     "proxy:done" is emitted.
//   Every job ends with exactly one "proxy:done" or one "proxy:error"; a
//   failure records nothing and leaves no .partial file behind except when
//   waiting for ffmpeg or the rename failed (the next attempt deletes it).
//
// Events, payload members in this order:
//   "proxy:progress"  {"jobId","sourcePath","progress"}  (null when not finite)
//   "proxy:done"      {"jobId","sourcePath","proxyPath","reused"}
//   "proxy:error"     {"jobId","sourcePath","error"}
//
// ffmpeg runs under process::capture_child: its progress lines are read as
// they come and the last words of its standard error are kept, both pipes
// drained at once so neither can stall it. The cancel flag is looked at every
// few tens of milliseconds while ffmpeg runs (a silent ffmpeg is stopped too),
// after ffmpeg ended, and every 100 ms while the job waits for another job's
// proxy path; a cancelled job
// kills and reaps ffmpeg, deletes the .partial file and ends with "proxy
// generation cancelled".
//
// Thread-safe: any number of jobs may run at once, each on its own thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/media_decode/proxy_registry.h"

namespace zelvane::desktop {

// What a job needs of the application: events to the page and the
// application cache folder (the registry lives in its "proxies" folder).
struct ProxyJobHost {
  std::function<void(std::string_view event, std::string_view payload_json)> emit;
  std::function<std::expected<std::filesystem::path, std::string>()> app_cache_dir;
};

enum class ProxyErrorKind { SourceNotFound, ProbeFailed, Io, Ffmpeg, Cancelled };

// The failure of a job; message() is the kind's prefix and the detail.
struct ProxyError {
  ProxyErrorKind kind;
  std::string detail;  // empty for Cancelled
  [[nodiscard]] std::string message() const;
};

void run_proxy_job(const ProxyJobHost& host, std::string_view job_id, const std::filesystem::path& source,
                   const std::filesystem::path& proxies_dir, const media_decode::ProxySpec& spec,
                   const std::atomic<bool>& cancel);

// Event payloads, members in the order above.
[[nodiscard]] std::string proxy_progress_payload(std::string_view job_id, std::string_view source_text,
                                                 double progress);
[[nodiscard]] std::string proxy_done_payload(std::string_view job_id, std::string_view source_text,
                                             std::string_view proxy_text, bool reused);
[[nodiscard]] std::string proxy_error_payload(std::string_view job_id, std::string_view source_text,
                                              std::string_view error);

// The probe's seconds as microseconds: negative -> 0, NaN -> 0, beyond the
// signed 64-bit range -> its maximum.
[[nodiscard]] std::int64_t proxy_duration_micros(double seconds);

// The progress one line of ffmpeg's "-progress" output gives, if any:
// "out_time_us=N" -> N / duration clamped to [0, 0.999] (none when the
// duration is 0 or N is not a signed decimal integer); a line whose first 12
// bytes are "progress=end" -> 1.0; lines shorter than 12 bytes and all others
// -> none.
[[nodiscard]] std::optional<double> proxy_progress_from_line(std::string_view line, std::int64_t duration_micros);

// The file ffmpeg writes: the proxy path with its extension replaced by
// "partial." and the container's extension (clip.KEY.mp4 -> clip.KEY.partial.mp4).
[[nodiscard]] std::filesystem::path proxy_partial_path(const std::filesystem::path& proxy_path,
                                                       const media_decode::ProxySpec& spec);

}  // namespace zelvane::desktop
