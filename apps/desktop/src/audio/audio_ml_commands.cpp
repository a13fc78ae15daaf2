// The audio jobs' commands: voice changer, stem mix and stem separation, and
// their cancellation. Each job's plan checks its input (audio_ml/audio_jobs.h),
// then the job runs in the one frame of the audio jobs (audio_job_frame.h):
// registered, run on the blocking pool, unregistered, exactly one final event,
// and only then the answer.
#include <atomic>
#include <map>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/audio_ml/audio_job_frame.h"
#include "zelvane/audio_ml/audio_jobs.h"
#include "zelvane/audio_ml/audio_ml.h"
#include "zelvane/desktop/audio/audio_commands.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/media_decode/ffmpeg_runner.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {
namespace {

namespace md = zelvane::media_decode;
namespace pm = zelvane::project_model;
using audio_ml::AudioJobEvent;
using audio_ml::StemManifest;
using audio_ml::VoiceChangerRequest;
using pm::Field;
using pm::field;
using pm::Presence;
using pm::RecordDesc;

// ---------------------------------------------------------------------------
// Arguments and answers

// The array form must hold all four members.
constexpr Field<VoiceChangerRequest> kRequestFields[] = {
    field<&VoiceChangerRequest::preset>("preset", Presence::Optional),
    field<&VoiceChangerRequest::pitch_semitones>("pitchSemitones", Presence::Optional),
    field<&VoiceChangerRequest::formant>("formant", Presence::Optional),
    field<&VoiceChangerRequest::tone>("tone", Presence::Optional),
};
constexpr RecordDesc<VoiceChangerRequest> kRequestDesc{
    "VoiceChangerRequest", kRequestFields, {}, pm::ArrayForm::EveryField};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
// The codec has to be declared in project_model, so the desktop namespaces close and reopen around
// it. apply_voice_changer relies on it when it reads "request" through codec_arg.
ZELVANE_RECORD_CODEC(audio_ml::VoiceChangerRequest, desktop::kRequestDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// Both members come from the plan, not from what ffmpeg reports, so they are known before the job
// starts.
struct VoiceChangerResult {
  std::string output_path;
  std::string filter;
};
constexpr Field<VoiceChangerResult> kVoiceChangerResultFields[] = {
    field<&VoiceChangerResult::output_path>("outputPath", Presence::Required),
    field<&VoiceChangerResult::filter>("filter", Presence::Required),
};
constexpr RecordDesc<VoiceChangerResult> kVoiceChangerResultDesc{"VoiceChangerResult", kVoiceChangerResultFields};

struct StemMixResult {
  std::string output_path;
};
constexpr Field<StemMixResult> kStemMixResultFields[] = {
    field<&StemMixResult::output_path>("outputPath", Presence::Required),
};
constexpr RecordDesc<StemMixResult> kStemMixResultDesc{"StemMixResult", kStemMixResultFields};

// The two optional members are copied from the manifest as they are. A missing value is written as
// null, so the answer keeps the same three keys.
struct IsolatedVoice {
  std::string vocals_path;
  std::optional<std::string> stems_dir;
  std::optional<std::string> cache_key;
};
constexpr Field<IsolatedVoice> kIsolatedVoiceFields[] = {
    field<&IsolatedVoice::vocals_path>("vocalsPath", Presence::Required),
    field<&IsolatedVoice::stems_dir>("stemsDir", Presence::OptionalWrittenNull),
    field<&IsolatedVoice::cache_key>("cacheKey", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<IsolatedVoice> kIsolatedVoiceDesc{"IsolatedVoice", kIsolatedVoiceFields};

// ---------------------------------------------------------------------------
// Voice changer

// The program as an audio job sees it: the state's registry, the router's
// events and blocking pool.
audio_ml::AudioJobHost job_host(CommandContext& context, AppState& state) {
  // The lambda holds the context by reference, so the host may be used only while the command call
  // lasts. The registry belongs to AppState, which the commands keep alive through the shared
  // pointer from state_and_text.
  return {state.audio_ml_jobs, context.events(),
          [&context](std::move_only_function<void()> work) { return context.runtime().run_blocking(std::move(work)); }};
}

// Plans the ffmpeg run, executes it as a job and answers with the planned path and filter. A plan
// that fails returns here before run_audio_job is reached, so a bad argument leaves neither a
// registered job nor an event.
std::expected<VoiceChangerResult, std::string> run_voice_changer_job(CommandContext& context, AppState& state,
                                                                     const std::string& audio_path,
                                                                     const VoiceChangerRequest& request,
                                                                     const std::optional<std::string>& output_path) {
  // The id maker is handed over as a callback, so an id with the prefix "vc" is made only if the
  // plan asks for one.
  auto plan = audio_ml::plan_voice_changer(audio_path, request, output_path, [] { return jobs::make_job_id("vc"); });
  if (!plan) return std::unexpected(std::move(plan).error());
  // A reference into the plan: the work on the pool thread reads these arguments, so the plan must
  // live until run_audio_job has returned.
  const auto& args = plan->args;
  // Copied before the run because the done callback fills the final event from it. The event and
  // the command's answer therefore carry the same two texts. If the run fails, the copy is dropped
  // with the error.
  VoiceChangerResult result{plan->output_path, plan->filter};
  auto ran = audio_ml::run_audio_job(
      job_host(context, state), {"vc", "apply_voice_changer", "voice changer"},
      [&args](const std::string&, const std::atomic<bool>& cancel) { return md::run_ffmpeg_blocking(args, cancel); },
      [&result](AudioJobEvent& done) {
        done.output_path = result.output_path;
        done.filter = result.filter;
      });
  if (!ran) return std::unexpected(std::move(ran).error());
  return result;
}

// ---------------------------------------------------------------------------
// Stem mix

std::expected<std::string, std::string> run_stem_mix_job(CommandContext& context, AppState& state,
                                                         const std::string& stems_dir,
                                                         const std::map<std::string, float>& gains,
                                                         const std::optional<std::string>& output_path) {
  // Follows the same path as the voice changer: the plan turns the folder and gains into ffmpeg
  // arguments, and a planning error ends the command before there is a job to cancel.
  auto plan = audio_ml::plan_stem_mix(stems_dir, gains, output_path, [] { return jobs::make_job_id("mix"); });
  if (!plan) return std::unexpected(std::move(plan).error());
  // This and the output path refer into the plan, which has to stay in place while the pool thread
  // runs ffmpeg.
  const auto& args = plan->args;
  const std::string& output = plan->output_path;

  // This job also sets the frame's fourth member, which the voice changer and the separation leave
  // at its default.
  auto ran = audio_ml::run_audio_job(
      job_host(context, state), {"mix", "set_stem_mix", "mix", true},
      [&args](const std::string&, const std::atomic<bool>& cancel) { return md::run_ffmpeg_blocking(args, cancel); },
      [&output](AudioJobEvent& done) { done.output_path = output; });
  if (!ran) return std::unexpected(std::move(ran).error());
  // The plan dies with this call, so the returned text is a copy of the path that the done event
  // carried.
  return output;
}

// ---------------------------------------------------------------------------
// Stem separation

// What the separation needs of the machine: the interpreter, the scripts
// folder and the cache folder.
audio_ml::SeparationMachine separation_machine() {
  // Gathered anew for each separation and not kept here, so a later call sees an interpreter or
  // folder that has changed in the meantime.
  return {local_ai::find_python_interpreter(), local_ai::resources_dir(),
          app_folders::app_cache_dir(app_folders::process_environment())};
}

// Runs the separation script as a job and hands back the manifest it produced. The manifest
// travels through a local variable: the work fills it, the done callback copies parts of it into
// the final event, and the whole of it is returned.
std::expected<StemManifest, std::string> start_stem_separation_job(CommandContext& context, AppState& state,
                                                                   const std::string& audio_path,
                                                                   const std::optional<std::string>& model) {
  // The interpreter, the input and the model are settled before the job begins, so an error at
  // this step is answered without any event.
  auto in = audio_ml::find_separation_inputs(separation_machine(), audio_path, model);
  if (!in) return std::unexpected(std::move(in).error());
  // Written on a pool thread and read by the done callback and the return. It needs no lock
  // because both read it after the work has ended. Reading it while the job runs would be a data
  // race.
  StemManifest manifest;
  jobs::EventEmitter& events = context.events();
  auto ran = audio_ml::run_audio_job(
      job_host(context, state), {"stems", audio_ml::kSeparationKind, "stem"},
      [&](const std::string& job_id, const std::atomic<bool>& cancel) -> std::expected<void, std::string> {
        // Turns one line of script output into one progress event. A new event is built for each
        // line, so it holds the job's id, its kind and that line, and nothing from earlier lines.
        const auto log = [&events, &job_id](std::string_view line) {
          AudioJobEvent progress(job_id, audio_ml::kSeparationKind);
          // Copied into the event because the view is promised only for the duration of the call.
          progress.log = std::string(line);
          audio_ml::emit_audio_event(events, audio_ml::kAudioProgressEvent, progress);
        };
        // The cancel flag goes down to the script run, which is how cancel_audio_ml_job reaches a
        // separation under way. An error leaves the manifest empty and becomes the job's error.
        auto result = audio_ml::run_stem_separation(*in, cancel, log);
        if (!result) return std::unexpected(std::move(result).error());
        manifest = std::move(*result);
        return {};
      },
      [&manifest](AudioJobEvent& done) {
        // Copied, not moved: the manifest is still returned after the event, and isolate_voice
        // looks up its stems and cache key.
        done.cache_key = manifest.cache_key;
        done.stems = manifest.stems;
      });
  if (!ran) return std::unexpected(std::move(ran).error());
  return manifest;
}

// Reads what the job commands need first: the state and one required text. The state comes back as
// a shared pointer, and the caller's pair keeps AppState alive for the whole job. If both are
// missing, the state's error is the one reported.
std::expected<std::pair<std::shared_ptr<AppState>, std::string>, std::string> state_and_text(CommandContext& context,
                                                                                             std::string_view key) {
  auto state = context.state();
  if (!state) return std::unexpected(std::move(state).error());
  auto text = codec_arg<std::string>(context, key);
  if (!text) return std::unexpected(std::move(text).error());
  return std::pair{std::move(*state), std::move(*text)};
}

// The arguments and the job of separate_stems and isolate_voice.
std::expected<StemManifest, std::string> separation_command(CommandContext& context) {
  // The pair stays in this scope until the job has ended, because the job works on a plain
  // reference to the state.
  auto head = state_and_text(context, "audioPath");
  if (!head) return std::unexpected(std::move(head).error());
  auto model = optional_codec_arg<std::string>(context, "model");
  if (!model) return std::unexpected(std::move(model).error());
  // The model is passed on as an optional. When the argument is absent, find_separation_inputs
  // receives an empty one and no default is chosen here.
  return start_stem_separation_job(context, *head->first, head->second, *model);
}

}  // namespace

// Answers with the registry's own result as a bare JSON true or false. An error from the registry
// rejects the command and is not folded into false.
CommandAnswer cancel_audio_ml_job(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto cancelled = (*state)->audio_ml_jobs.cancel(*job_id);
  if (!cancelled) return CommandAnswer::rejected(std::move(cancelled).error());
  return CommandAnswer::json(*cancelled ? "true" : "false");
}

// Reads every argument before the job starts and stops at the first bad one. With a faulty
// "request" and a faulty "outputPath", the caller hears about "request".
CommandAnswer apply_voice_changer(CommandContext& context) {
  auto head = state_and_text(context, "audioPath");
  if (!head) return CommandAnswer::rejected(std::move(head).error());
  auto request = codec_arg<VoiceChangerRequest>(context, "request");
  if (!request) return CommandAnswer::rejected(std::move(request).error());
  auto output = optional_codec_arg<std::string>(context, "outputPath");
  if (!output) return CommandAnswer::rejected(std::move(output).error());
  auto result = run_voice_changer_job(context, *head->first, head->second, *request, *output);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return record_answer(kVoiceChangerResultDesc, *result);
}

CommandAnswer set_stem_mix(CommandContext& context) {
  auto head = state_and_text(context, "stemsDir");
  if (!head) return CommandAnswer::rejected(std::move(head).error());
  // The map has its codec named here explicitly, unlike the arguments read through codec_arg. Its
  // keys are stem names and its values are gains.
  auto gains = context.record_arg<std::map<std::string, float>, pm::MapCodec<std::map<std::string, float>>>("gains");
  if (!gains) return CommandAnswer::rejected(std::move(gains).error());
  auto output = optional_codec_arg<std::string>(context, "outputPath");
  if (!output) return CommandAnswer::rejected(std::move(output).error());
  auto result = run_stem_mix_job(context, *head->first, head->second, *gains, *output);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return record_answer(kStemMixResultDesc, StemMixResult{std::move(*result)});
}

// Answers with the whole manifest, written by the manifest's own JSON writer and not by a record
// description from this file.
CommandAnswer separate_stems(CommandContext& context) {
  auto manifest = separation_command(context);
  if (!manifest) return CommandAnswer::rejected(std::move(manifest).error());
  return CommandAnswer::json(audio_ml::stem_manifest_json(*manifest));
}

// Runs the same full separation as separate_stems, with the same arguments and events, and then
// narrows the answer to the vocals.
CommandAnswer isolate_voice(CommandContext& context) {
  auto manifest = separation_command(context);
  if (!manifest) return CommandAnswer::rejected(std::move(manifest).error());
  // Looked up after the job is over, so its final event has already gone out when a manifest
  // without "vocals" rejects the command. A listener can see the job done while the caller gets
  // the error.
  const auto vocals = manifest->stems.find("vocals");
  if (vocals == manifest->stems.end()) return CommandAnswer::rejected("vocals stem not produced");
  return record_answer(kIsolatedVoiceDesc, IsolatedVoice{vocals->second, manifest->stems_dir, manifest->cache_key});
}

}  // namespace zelvane::desktop
