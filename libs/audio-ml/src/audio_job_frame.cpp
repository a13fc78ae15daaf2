/*
 * Runs one audio job from registration to its closing event. The job is in the registry only while
 * the work runs, and it is taken out before the error or done event goes out. A failed
 * registration, or a pool that cannot run the work, is reported through the return value without a
 * closing event.
 */
#include "zelvane/audio_ml/audio_job_frame.h"

#include "zelvane/audio_ml/audio_jobs.h"
#include "zelvane/jobs/background_jobs.h"

namespace zelvane::audio_ml {

void emit_audio_event(jobs::EventEmitter& events, std::string_view name, const AudioJobEvent& event) {
  events.emit(name, audio_job_event_text(event));
}

std::expected<void, std::string> run_audio_job(const AudioJobHost& host, const AudioJobFrame& frame,
                                               const AudioJobWork& work,
                                               const std::function<void(AudioJobEvent& done)>& describe_done) {
  const std::string job_id = jobs::make_job_id(frame.prefix);
  const jobs::CancelFlag flag = jobs::make_cancel_flag();
  if (auto registered = host.jobs.register_job(job_id, flag); !registered) return registered;
  AudioJobEvent event(job_id, frame.kind);
  if (frame.announce_start) {
    AudioJobEvent start = event;
    start.progress = 0.0;
    emit_audio_event(host.events, kAudioProgressEvent, start);
  }
  std::expected<void, std::string> result;
  // The lambda holds result, job_id and flag by reference, so run_blocking must not return before
  // the work is over.
  auto task = host.run_blocking([&] { result = work(job_id, *flag); });
  (void)host.jobs.unregister_job(job_id);
  if (!task) return std::unexpected(std::string(frame.task) + " task panicked: " + task.error());
  if (!result) {
    event.error = result.error();
    emit_audio_event(host.events, kAudioErrorEvent, event);
    return result;
  }
  describe_done(event);
  emit_audio_event(host.events, kAudioDoneEvent, event);
  return {};
}

}  // namespace zelvane::audio_ml
