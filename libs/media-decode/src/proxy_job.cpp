/*
 * Makes a smaller-step copy of one media source with ffmpeg, or reuses one already on disk, and
 * tells the host about it through JSON events. A job probes the source, derives the proxy path,
 * takes that path's lock, and encodes into a partial file that is renamed once ffmpeg succeeds.
 * Success is recorded in the registry before the done event; failure at any step becomes one error
 * event. Jobs in this process share only the table of path locks, and the caller's cancel flag is
 * watched both while waiting and while encoding.
 */
#include "zelvane/media_decode/proxy_job.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zelvane/base/utf8.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/media_decode/proxy_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;
namespace pm = project_model;

// What is kept of ffmpeg's standard error: its last words. The rest is read
// and dropped, so a flood can neither stall ffmpeg nor fill the memory.
constexpr std::size_t kStderrKept = std::size_t{1} << 20;
constexpr int kPollMillis = 100;

std::unexpected<ProxyError> fail(ProxyErrorKind kind, std::string detail = {}) {
  return std::unexpected(ProxyError{kind, std::move(detail)});
}

void remove_ignoring_failure(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// One lock per proxy path text, alive while some job holds or waits for it.
std::shared_ptr<std::timed_mutex> proxy_path_lock(const std::string& key) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::weak_ptr<std::timed_mutex>> locks;
  const std::lock_guard guard(mutex);
  // Each call sweeps out locks that no job holds any more, so the table does not grow with every
  // path ever used.
  for (auto it = locks.begin(); it != locks.end();) {
    it = it->second.expired() ? locks.erase(it) : std::next(it);
  }
  // The table keeps only a weak reference. The caller must hold the returned pointer for as long
  // as it uses the mutex, or the next job would get a different one for the same path.
  auto& slot = locks[key];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::timed_mutex>();
    slot = lock;
  }
  return lock;
}

class Job {
 public:
  // Copies the texts, paths and spec, but keeps references to host and cancel, so both must
  // outlive the job.
  Job(const ProxyJobHost& host, std::string_view job_id, const fs::path& source, const fs::path& proxies_dir,
      const ProxySpec& spec, const std::atomic<bool>& cancel)
      : host_(host),
        job_id_(job_id),
        source_(source),
        source_text_(process::path_text(source)),
        proxies_dir_(proxies_dir),
        spec_(spec),
        cancel_(cancel) {}

  void run() {
    auto done = make();
    if (!done) {
      host_.emit("proxy:error", proxy_error_payload(job_id_, source_text_, done.error().message()));
      return;
    }
    // Recorded first, so a listener that reads the registry on "proxy:done" can already find the
    // entry.
    record(done->first);
    host_.emit("proxy:done", proxy_done_payload(job_id_, source_text_, process::path_text(done->first), done->second));
  }

 private:
  void progress(double fraction) const {
    host_.emit("proxy:progress", proxy_progress_payload(job_id_, source_text_, fraction));
  }

  [[nodiscard]] bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

  // The proxy path and whether an existing file was reused.
  std::expected<std::pair<fs::path, bool>, ProxyError> make() {
    std::error_code ec;
    const auto status = fs::status(source_, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
      return fail(ProxyErrorKind::SourceNotFound, source_text_);
    auto probe = run_ffprobe(source_);
    if (!probe) return fail(ProxyErrorKind::ProbeFailed, std::move(probe).error());

    const auto stamp = process::read_file_stamp(source_);
    // The source's modification time goes into the choice of path, with 0 standing in when the
    // stamp cannot be read.
    const fs::path proxy = proxy_output_path(proxies_dir_, source_, stamp ? stamp->mtime_secs : 0, spec_);

    // Declared before held, so it is destroyed after it: the mutex is still alive when held
    // unlocks it.
    const auto path_lock = proxy_path_lock(process::path_text(proxy));
    std::unique_lock held(*path_lock, std::defer_lock);
    // Waits in slices of 100 ms, so a job queued behind a long encode notices cancellation soon
    // instead of after that encode. The flag is not looked at when the lock is free at once.
    while (!held.try_lock_for(std::chrono::milliseconds(kPollMillis))) {
      if (cancelled()) return fail(ProxyErrorKind::Cancelled);
    }

    // Checked only under the lock: a job that waited for another one on the same path finds the
    // finished file here and reuses it. An empty file does not count and is encoded again.
    if (const auto existing = fs::status(proxy, ec); !ec && fs::is_regular_file(existing)) {
      if (const auto size = fs::file_size(proxy, ec); !ec && size > 0) {
        progress(1.0);
        return std::pair{proxy, true};
      }
    }
    if (auto encoded = encode(proxy, probe->duration); !encoded) return std::unexpected(std::move(encoded).error());
    return std::pair{proxy, false};
  }

  std::expected<void, ProxyError> encode(const fs::path& proxy, double duration_seconds) {
    std::error_code ec;
    fs::create_directories(proxies_dir_, ec);
    if (ec) return fail(ProxyErrorKind::Io, "failed to create proxy cache dir: " + ec.message());
    const fs::path partial = proxy_partial_path(proxy, spec_);
    // A partial file may remain from an earlier run that was cut short. Holding the path lock
    // means no other job in this process is writing it.
    remove_ignoring_failure(partial);

    const auto args = proxy_ffmpeg_args(source_, partial, spec_);
    process::SpawnRequest request;
    request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
    // The first argument is the program's name, which the request carries separately, so args must
    // never be empty.
    request.args.assign(args.begin() + 1, args.end());
    request.stdout_mode = process::OutputMode::Pipe;
    request.stderr_mode = process::OutputMode::Pipe;
    request.die_with_parent = true;  // no encode outlives the program
    auto child = process::spawn_process(request);
    if (!child) return fail(ProxyErrorKind::Ffmpeg, "failed to spawn ffmpeg: " + child.error());
    progress(0.0);

    const std::int64_t duration = proxy_duration_micros(duration_seconds);
    process::CaptureOptions options;
    options.cancel = &cancel_;
    // Captures locals by reference, which holds because capture_child returns before they go out
    // of scope.
    options.stdout_lines = [&](std::string_view line) {
      if (auto fraction = proxy_progress_from_line(line, duration)) progress(*fraction);
      return true;
    };
    options.stderr_tail = kStderrKept;
    auto run = process::capture_child(std::move(*child), options);
    if (!run) return fail(ProxyErrorKind::Ffmpeg, "failed to wait for ffmpeg: " + run.error());
    // Cancellation is tested before the exit status, so a stopped ffmpeg is not reported as an
    // ffmpeg error. The flag is read once more because it may have been set after ffmpeg ended;
    // the finished partial is then dropped too.
    if (run->cancelled || cancelled()) {
      remove_ignoring_failure(partial);
      return fail(ProxyErrorKind::Cancelled);
    }
    if (!run->status.success()) {
      remove_ignoring_failure(partial);
      return fail(ProxyErrorKind::Ffmpeg, "ffmpeg exited with " + run->status.text() + ": " + stderr_words(*run));
    }
    // The partial sits in the same folder, so this is a rename within one directory, and other
    // readers never see a half-written file under the proxy's name. It also replaces an empty file
    // left there.
    fs::rename(partial, proxy, ec);
    if (ec) return fail(ProxyErrorKind::Io, "failed to finalize proxy: " + ec.message());
    progress(1.0);
    return {};
  }

  // What ffmpeg's standard error said, trimmed; nothing when it is not UTF-8.
  // A cut may have split a character: the words start at the next whole one.
  static std::string stderr_words(const process::CapturedRun& run) {
    std::string_view err = run.err;
    if (run.err_cut) {
      while (!err.empty() && (static_cast<unsigned char>(err.front()) & 0xC0) == 0x80) err.remove_prefix(1);
    }
    // If the tail was cut inside "é" (C3 A9), the lone A9 has been dropped above and the rest
    // still passes. Without that step one split character would lose the whole message.
    if (!base::is_valid_utf8(err)) return {};
    return std::string(base::trim_white_space(err));
  }

  // Failures to resolve the folder, load or save are not reported.
  void record(const fs::path& proxy) const {
    // The host may leave this callback unset; the proxy is then made and announced without a
    // registry entry.
    if (!host_.app_cache_dir) return;
    const auto dir = proxy_cache_dir(host_.app_cache_dir());
    if (!dir) return;
    const auto stamp = process::read_file_stamp(source_);
    ProxyEntry entry{source_text_, stamp ? stamp->mtime_secs : 0, stamp ? stamp->size : 0, process::path_text(proxy),
                     spec_,        base::unix_seconds_now()};
    (void)update_proxy_registry(*dir, [&](ProxyRegistry& registry) {
      register_proxy_entry(registry, std::move(entry));
      return true;
    });
  }

  const ProxyJobHost& host_;
  const std::string job_id_;
  const fs::path source_;
  const std::string source_text_;
  const fs::path proxies_dir_;
  const ProxySpec spec_;
  const std::atomic<bool>& cancel_;
};

// Every proxy event: the job and source, then what the event tells.
struct ProxyEvent {
  std::string job_id;
  std::string source_path;
  std::optional<double> progress;
  std::optional<std::string> proxy_path;
  std::optional<bool> reused;
  std::optional<std::string> error;
};

using pm::field;
using pm::Presence;
// The payload builders fill ProxyEvent by position and leave empty what their event does not tell,
// which is why everything after the source is optional.
constexpr pm::Field<ProxyEvent> kEventFields[] = {
    field<&ProxyEvent::job_id>("jobId", Presence::Required),
    field<&ProxyEvent::source_path>("sourcePath", Presence::Required),
    field<&ProxyEvent::progress>("progress", Presence::Optional),
    field<&ProxyEvent::proxy_path>("proxyPath", Presence::Optional),
    field<&ProxyEvent::reused>("reused", Presence::Optional),
    field<&ProxyEvent::error>("error", Presence::Optional),
};
constexpr pm::RecordDesc<ProxyEvent> kEventDesc{"ProxyEvent", kEventFields};

std::string event_text(const ProxyEvent& event) {
  std::string out;
  // Asks for the keys in the order of the table above, so moving a row changes the text.
  pm::write_record_text(kEventDesc, event, out, pm::KeyOrder::Declaration);
  return out;
}

}  // namespace

// Cancelled carries no detail: it leaves the switch and gets the fixed text at the end.
std::string ProxyError::message() const {
  switch (kind) {
    case ProxyErrorKind::SourceNotFound: return "proxy source not found: " + detail;
    case ProxyErrorKind::ProbeFailed: return "proxy probe failed: " + detail;
    case ProxyErrorKind::Io: return "proxy io error: " + detail;
    case ProxyErrorKind::Ffmpeg: return "proxy ffmpeg error: " + detail;
    case ProxyErrorKind::Cancelled: break;
  }
  return "proxy generation cancelled";
}

void run_proxy_job(const ProxyJobHost& host, std::string_view job_id, const fs::path& source,
                   const fs::path& proxies_dir, const ProxySpec& spec, const std::atomic<bool>& cancel) {
  Job(host, job_id, source, proxies_dir, spec, cancel).run();
}

std::string proxy_progress_payload(std::string_view job_id, std::string_view source_text, double progress) {
  return event_text(ProxyEvent{std::string(job_id), std::string(source_text), progress, {}, {}, {}});
}

std::string proxy_done_payload(std::string_view job_id, std::string_view source_text, std::string_view proxy_text,
                               bool reused) {
  return event_text(ProxyEvent{std::string(job_id), std::string(source_text), {}, std::string(proxy_text), reused, {}});
}

std::string proxy_error_payload(std::string_view job_id, std::string_view source_text, std::string_view error) {
  return event_text(ProxyEvent{std::string(job_id), std::string(source_text), {}, {}, {}, std::string(error)});
}

// NaN, zero and negative lengths give 0, which proxy_progress_from_line takes as unknown.
// Otherwise the fraction of a microsecond is cut off, so 12.5 s gives 12500000, and infinity gives
// the largest value. The range test must come before the cast, which is undefined for a double
// that does not fit.
std::int64_t proxy_duration_micros(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  const double micros = seconds * 1'000'000.0;
  // 2^63 is the first double past the range.
  if (micros >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(micros);
}

// Reads one line of ffmpeg's progress output and answers none for lines that tell no progress.
std::optional<double> proxy_progress_from_line(std::string_view line, std::int64_t duration_micros) {
  constexpr std::string_view kOutTime = "out_time_us=";
  // Both prefixes looked for are 12 characters long, so a shorter line can match neither.
  if (line.size() < 12) return std::nullopt;
  if (line.starts_with(kOutTime)) {
    if (duration_micros <= 0) return std::nullopt;
    std::string_view rest = base::trim_white_space(line.substr(kOutTime.size()));
    // std::from_chars accepts a minus but no plus, so the plus is taken off here. A digit must
    // follow, or "+-5" would be read as -5.
    if (rest.starts_with('+')) {
      rest.remove_prefix(1);
      if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The whole rest must be one number in range; "N/A" or "12x" gives none rather than a false
    // position.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    const double fraction = static_cast<double>(value) / static_cast<double>(duration_micros);
    // With 20000000 as the duration, 5000000 gives 0.25. Negative times give 0, and times at or
    // past the end stay at 0.999, leaving 1.0 to the end line.
    return std::clamp(fraction, 0.0, 0.999);
  }
  // Needs no duration, so a source of unknown length still reaches 1.0. The exit status and rename
  // come later, so 1.0 alone does not prove that the proxy exists.
  if (line.starts_with("progress=end")) return 1.0;
  return std::nullopt;
}

fs::path proxy_partial_path(const fs::path& proxy_path, const ProxySpec& spec) {
  fs::path out = proxy_path;
  // Only the last extension is replaced: "clip.mp4" becomes "clip.partial.mp4". The real extension
  // stays last because ffmpeg, unless told the format, picks the container by it.
  out.replace_extension(spec.codec == ProxyCodec::ProRes ? "partial.mov" : "partial.mp4");
  return out;
}

}  // namespace zelvane::media_decode
