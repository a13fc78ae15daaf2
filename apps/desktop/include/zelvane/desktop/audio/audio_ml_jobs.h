#pragma once
// The frame that runs an audio job (voice changer, stem mix, stem separation)
// from its start to its final event; the jobs' engine and their events are in
// zelvane/audio_ml/audio_jobs.h.
//
//   frame      run_audio_job: once the job's checks passed, a fresh cancel
//              flag registered under PREFIX-MILLIS (job_registry.h; the
//              registry is AppState::audio_ml_jobs), the work on the blocking
//              pool, the job unregistered, then exactly one final event
//              before the command answers. A pool that cannot run the work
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
}  // namespace zelvane::audio_ml

namespace zelvane::desktop {

class CommandContext;

inline constexpr std::string_view kAudioJobsPoisoned = "audio_ml jobs poisoned";

// The event sent.
void emit_audio_event(jobs::EventEmitter& events, std::string_view name, const audio_ml::AudioJobEvent& event);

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
    const std::function<void(audio_ml::AudioJobEvent& done)>& describe_done);

}  // namespace zelvane::desktop
