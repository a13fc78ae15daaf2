/*
 * Carries one audio job from a new id to its last event, and writes the events as record text.
 * run_audio_job registers a cancel flag under the id, runs the caller's work on the blocking pool,
 * takes the id out of the registry and then reports. The work's result decides the report: an
 * error goes into an error event, while a success is first completed by the caller's describe_done
 * and then sent as a done event.
 */
#include "zelvane/desktop/audio/audio_ml_jobs.h"

#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {
namespace {

namespace pm = project_model;
using pm::field;
using pm::Presence;
using StemPaths = std::unordered_map<std::string, std::string>;

constexpr pm::Field<AudioJobEvent> kAudioEventFields[] = {
    field<&AudioJobEvent::job_id>("jobId", Presence::Required),
    field<&AudioJobEvent::kind>("kind", Presence::Required),
    field<&AudioJobEvent::log>("log", Presence::Optional),
    field<&AudioJobEvent::progress>("progress", Presence::Optional),
    field<&AudioJobEvent::output_path>("outputPath", Presence::Optional),
    field<&AudioJobEvent::filter>("filter", Presence::Optional),
    field<&AudioJobEvent::cache_key>("cacheKey", Presence::Optional),
    field<&AudioJobEvent::stems, project_model::OptionalTextMapCodec<StemPaths>>("stems", Presence::Optional),
    field<&AudioJobEvent::error>("error", Presence::Optional),
};
constexpr pm::RecordDesc<AudioJobEvent> kAudioEventDesc{"AudioJobEvent", kAudioEventFields};

}  // namespace

std::string audio_job_event_text(const AudioJobEvent& event) { return record_text(kAudioEventDesc, event); }

void emit_audio_event(jobs::EventEmitter& events, std::string_view name, const AudioJobEvent& event) {
  events.emit(name, audio_job_event_text(event));
}

std::expected<void, std::string> run_audio_job(CommandContext& context, jobs::JobRegistry<>& jobs,
                                               const AudioJobFrame& frame, const AudioJobWork& work,
                                               const std::function<void(AudioJobEvent& done)>& describe_done) {
  // The same id goes to the registry, the work and the events, so a listener can cancel the job
  // with the id an event showed it.
  const std::string job_id = jobs::make_job_id(frame.prefix);
  const jobs::CancelFlag flag = jobs::make_cancel_flag();
  // If registering fails, the work never starts and no event is sent.
  if (auto registered = jobs.register_job(job_id, flag); !registered) return registered;
  AudioJobEvent event(job_id, frame.kind);
  if (frame.announce_start) {
    // A copy takes the 0.0 progress, so the final event built from `event` carries no progress
    // value.
    AudioJobEvent start = event;
    start.progress = 0.0;
    emit_audio_event(context.events(), kAudioProgressEvent, start);
  }
  // The work writes this through a reference from a pool thread, so it may be read only after
  // run_blocking has returned.
  std::expected<void, std::string> result;
  auto task = context.runtime().run_blocking([&] { result = work(job_id, *flag); });
  (void)jobs.unregister_job(job_id);
  if (!task) return std::unexpected(std::string(frame.task) + " task panicked: " + task.error());
  if (!result) {
    event.error = result.error();
    emit_audio_event(context.events(), kAudioErrorEvent, event);
    return result;
  }
  // The event already holds id and kind, and the caller adds its results. This runs only after
  // success, so describe_done may rely on what the work produced.
  describe_done(event);
  emit_audio_event(context.events(), kAudioDoneEvent, event);
  return {};
}

}  // namespace zelvane::desktop
