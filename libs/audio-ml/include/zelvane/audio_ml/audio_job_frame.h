#pragma once
// The frame that runs an audio job (voice changer, stem mix, stem separation)
// from its start to its final event; the jobs' halves and their events are in
// audio_jobs.h.
//
//   frame      run_audio_job: once the job's checks passed, a fresh cancel
//              flag registered under PREFIX-MILLIS in the host's registry
//              (zelvane/jobs/job_registry.h), the work on the host's blocking
//              pool, the job unregistered, then exactly one final event
//              before run_audio_job returns. A pool that cannot run the work
//              answers "TASK task panicked: " + its reason and sends no event.
//
// Thread-safe throughout.

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "zelvane/jobs/job_registry.h"

namespace zelvane::jobs {
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::audio_ml {

struct AudioJobEvent;

inline constexpr std::string_view kAudioJobsPoisoned = "audio_ml jobs poisoned";

// The event sent.
void emit_audio_event(jobs::EventEmitter& events, std::string_view name, const AudioJobEvent& event);

struct AudioJobFrame {
  std::string_view prefix;      // of the job id
  std::string_view kind;        // the command's name, in every event
  std::string_view task;        // "TASK task panicked: ..."
  bool announce_start = false;  // "audio_ml:progress" {progress: 0} once registered
};

// What a job needs of the program: the registry that finds it by id, the
// events' sink and a blocking pool that runs work and waits for it (its
// failure: why the work could not run or how it ended by throwing).
struct AudioJobHost {
  jobs::JobRegistry<>& jobs;
  jobs::EventEmitter& events;
  std::function<std::expected<void, std::string>(std::move_only_function<void()> work)> run_blocking;
};

// The work of a job, on a pool thread: its failure text is the job's.
using AudioJobWork =
    std::function<std::expected<void, std::string>(const std::string& job_id, const std::atomic<bool>& cancel)>;

// Runs `work` in the frame above; `describe_done` adds what the job made to
// the done event. Registration failures (a poisoned registry) are answered
// before anything runs.
[[nodiscard]] std::expected<void, std::string> run_audio_job(
    const AudioJobHost& host, const AudioJobFrame& frame, const AudioJobWork& work,
    const std::function<void(AudioJobEvent& done)>& describe_done);

}  // namespace zelvane::audio_ml
