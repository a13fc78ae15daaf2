#pragma once
// What the audio jobs (voice changer, stem mix, stem separation) share: the
// frame that runs one from its start to its final event, and their events.
//
//   frame      run_audio_job: once the job's checks passed, a fresh cancel
//              flag registered under PREFIX-MILLIS (job_registry.h; the
//              registry is AppState::audio_ml_jobs), the work on the blocking
//              pool, the job unregistered, then exactly one final event
//              before the command answers. A pool that cannot run the work
//              answers "TASK task panicked: " + its reason and sends no event.
//   events     "audio_ml:progress" {jobId, kind, log | progress},
//              "audio_ml:done" {jobId, kind, ...what the job made},
//              "audio_ml:error" {jobId, kind, error}: one record, AudioJobEvent,
//              members in its order, absent ones left out.
//
// Thread-safe throughout.

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "zelvane/jobs/job_registry.h"

namespace zelvane::jobs {
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::desktop {

class CommandContext;

inline constexpr std::string_view kAudioJobsPoisoned = "audio_ml jobs poisoned";
inline constexpr std::string_view kAudioProgressEvent = "audio_ml:progress";
inline constexpr std::string_view kAudioDoneEvent = "audio_ml:done";
inline constexpr std::string_view kAudioErrorEvent = "audio_ml:error";

struct AudioJobEvent {
  AudioJobEvent(std::string job, std::string_view of_kind) : job_id(std::move(job)), kind(of_kind) {}
  std::string job_id;
  std::string kind;
  std::optional<std::string> log;
  std::optional<double> progress;
  std::optional<std::string> output_path;
  std::optional<std::string> filter;
  std::optional<std::optional<std::string>> cache_key;  // present: written, null when the inner is none
  std::optional<std::unordered_map<std::string, std::string>> stems;
  std::optional<std::string> error;
};

// The event's compact JSON, and the event sent.
[[nodiscard]] std::string audio_job_event_text(const AudioJobEvent& event);
void emit_audio_event(jobs::EventEmitter& events, std::string_view name, const AudioJobEvent& event);

struct AudioJobFrame {
  std::string_view prefix;      // of the job id
  std::string_view kind;        // the command's name, in every event
  std::string_view task;        // "TASK task panicked: ..."
  bool announce_start = false;  // "audio_ml:progress" {progress: 0} once registered
};

// The work of a job, on a pool thread: its failure text is the job's.
using AudioJobWork =
    std::function<std::expected<void, std::string>(const std::string& job_id, const std::atomic<bool>& cancel)>;

// Runs `work` in the frame above; `describe_done` adds what the job made to
// the done event. Registration failures (a poisoned registry) are answered
// before anything runs.
[[nodiscard]] std::expected<void, std::string> run_audio_job(
    CommandContext& context, jobs::JobRegistry<>& jobs, const AudioJobFrame& frame, const AudioJobWork& work,
    const std::function<void(AudioJobEvent& done)>& describe_done);

}  // namespace zelvane::desktop
