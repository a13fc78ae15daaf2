#pragma once
// What the audio jobs (voice changer, stem mix, stem separation) share: their
// ids, the registry of running jobs with their cancel flags, the three events
// and the forwarder of a script's standard error.
//
//   job id     PREFIX "-" MILLIS, where MILLIS comes from one process-wide
//              source: max(wall clock in ms since 1970, last answer + 1), so
//              no two jobs (nor two derived output names) ever share a number.
//   registry   job id -> shared cancel flag, from registration (after the
//              job's checks passed) until its worker has returned; a cancel
//              sets the flag, the worker notices it at its next poll.
//   events     "audio_ml:progress" {jobId, kind, log | progress},
//              "audio_ml:done" {jobId, kind, ...result}, "audio_ml:error"
//              {jobId, kind, error}; exactly one final event per started job,
//              after unregistering and before the command answers.
//
// Thread-safe throughout. The registry lock is held for one map operation and
// never while another lock is taken.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/base/poisonable_lock.h"

namespace zelvane::desktop {

class EventEmitter;
class BackgroundJobs;

inline constexpr std::string_view kAudioJobsPoisoned = "audio_ml jobs poisoned";
inline constexpr std::string_view kAudioProgressEvent = "audio_ml:progress";
inline constexpr std::string_view kAudioDoneEvent = "audio_ml:done";
inline constexpr std::string_view kAudioErrorEvent = "audio_ml:error";

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The next number of the process-wide id source (see above).
[[nodiscard]] std::uint64_t next_job_millis();
// PREFIX "-" next_job_millis()
[[nodiscard]] std::string make_job_id(std::string_view prefix);

class AudioJobRegistry {
 public:
  AudioJobRegistry();
  // Inserts (or replaces) the entry; then tells the observer, if any.
  [[nodiscard]] std::expected<void, std::string> register_job(const std::string& id, CancelFlag flag);
  void unregister_job(const std::string& id);
  // True when a job with exactly this id is registered (its flag is now set).
  [[nodiscard]] std::expected<bool, std::string> cancel(const std::string& id);
  [[nodiscard]] std::vector<std::string> ids();

  // Called after each registration with the id, outside the lock (the
  // development harness cancels jobs through it).
  using Observer = std::function<void(const std::string& id)>;
  void set_observer(Observer observer);

 private:
  base::PoisonableLock<std::unordered_map<std::string, CancelFlag>> jobs_;
  std::mutex observer_mutex_;
  Observer observer_;
};

// Sends an event whose payload is the given JSON object text.
void emit_audio_event(EventEmitter& events, std::string_view event, std::string_view payload_json);

// Forwards each line of `fd` (a child's standard error, owned and closed here)
// as "audio_ml:progress" {jobId, kind, log}: one line feed ends a line, with one
// carriage return before it; other carriage returns stay. Stops silently at the
// end, at a read error or at the first line that is not valid UTF-8. Runs on a
// detached thread that holds a background-job ticket while it runs.
void start_progress_forwarder(EventEmitter& events, BackgroundJobs& jobs, std::string job_id, std::string kind, int fd);

// The loop of the forwarder, on the calling thread (tests).
void forward_progress_lines(EventEmitter& events, const std::string& job_id, const std::string& kind, int fd);

}  // namespace zelvane::desktop
