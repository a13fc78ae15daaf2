// The audio jobs: voice changer, stem mix and stem separation, and their
// cancellation. Each job checks its input, then runs in the one frame of the
// audio jobs (audio_ml_jobs.h): registered, run on the blocking pool,
// unregistered, exactly one final event, and only then the answer.
#include <sys/stat.h>

#include <atomic>
#include <map>

#include "shell/os_helpers.h"
#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/audio/audio_commands.h"
#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/desktop/audio/audio_ml_jobs.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/media_decode/ffmpeg_runner.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace md = zelvane::media_decode;
namespace pm = zelvane::project_model;
using pm::Field;
using pm::field;
using pm::Presence;
using pm::ReadContext;
using pm::RecordDesc;
using pm::ValueKind;

// ---------------------------------------------------------------------------
// Arguments and answers

struct VoiceChangerRequest {
  std::optional<std::string> preset;
  std::optional<float> pitch_semitones;  // any JSON number, as the nearest float
  std::optional<float> formant;
  std::optional<float> tone;
};

// The array form must hold all four members.
constexpr Field<VoiceChangerRequest> kRequestFields[] = {
    field<&VoiceChangerRequest::preset>("preset", Presence::Optional),
    field<&VoiceChangerRequest::pitch_semitones>("pitchSemitones", Presence::Optional),
    field<&VoiceChangerRequest::formant>("formant", Presence::Optional),
    field<&VoiceChangerRequest::tone>("tone", Presence::Optional),
};
constexpr RecordDesc<VoiceChangerRequest> kRequestDesc{
    "VoiceChangerRequest", kRequestFields, {}, pm::ArrayForm::EveryField};
using RequestCodec = pm::RecordCodec<VoiceChangerRequest, kRequestDesc>;

// An object of numbers (any JSON number) held as 32-bit floats.
struct GainMapCodec {
  template <class Src>
  static bool read(std::map<std::string, float>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail(pm::invalid_type_message(src.found(), "a map"));
    return src.for_each_entry([&](std::string_view key, const auto& value) {
      float gain = 0.0f;
      if (!pm::Codec<float>::read(gain, value, ctx)) return false;
      out.insert_or_assign(std::string(key), gain);
      return true;
    });
  }
};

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
// Paths

std::optional<std::pair<dev_t, ino_t>> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// An output path given by the caller: absolute (so no ffmpeg protocol or
// option) and not one of the inputs under another spelling or a link.
std::expected<void, std::string> check_output_path(const std::string& output, const std::vector<std::string>& inputs) {
  if (!output.starts_with('/')) return std::unexpected("outputPath must be an absolute path: " + output);
  if (const auto out_id = file_identity(output)) {
    for (const auto& input : inputs) {
      if (file_identity(input) == out_id) return std::unexpected("output path is the input file: " + output);
    }
  }
  return {};
}

// The file name's stem: up to its last "."; a name without one, or whose only
// "." leads, is kept whole.
std::optional<std::string> file_stem_text(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  if (name.empty()) return std::nullopt;
  std::string text = name.string();
  const auto dot = text.rfind('.');
  if (dot != std::string::npos && dot > 0) text.resize(dot);
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------
// Voice changer

// The job's output: the caller's (checked), else a new name beside the input.
std::expected<std::string, std::string> voice_changer_output(const std::string& audio_path,
                                                             const std::optional<std::string>& output_path) {
  if (output_path) {
    if (auto ok = check_output_path(*output_path, {audio_path}); !ok) return std::unexpected(std::move(ok).error());
    return *output_path;
  }
  const std::string tag = jobs::make_job_id("vc");
  const std::string name = file_stem_text(audio_path).value_or("voice") + "-vc-" + tag + ".wav";
  return process::path_text(fs::path(audio_path).parent_path() / name);
}

std::expected<VoiceChangerResult, std::string> run_voice_changer_job(CommandContext& context, AppState& state,
                                                                     const std::string& audio_path,
                                                                     const VoiceChangerRequest& request,
                                                                     const std::optional<std::string>& output_path) {
  if (!regular_file_exists(audio_path)) return std::unexpected("audio not found: " + audio_path);
  std::optional<VoiceChangerParams> params;
  if (request.pitch_semitones) {
    params = VoiceChangerParams{*request.pitch_semitones, request.tone.value_or(0.0f),
                                !request.formant || *request.formant >= 0.5f};
  }
  auto chain = build_voice_changer_filter(request.preset, params);
  if (!chain) return std::unexpected(std::move(chain).error());
  auto output = voice_changer_output(audio_path, output_path);
  if (!output) return std::unexpected(std::move(output).error());
  const auto args = build_voice_changer_command(audio_path, *output, *chain);

  VoiceChangerResult result{*output, *chain};
  auto ran = run_audio_job(
      context, state.audio_ml_jobs, {"vc", "apply_voice_changer", "voice changer"},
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

// The stems to mix: the manifest's (only existing files, by their real path,
// since it decides ffmpeg's inputs), else the stem files found in the folder.
std::expected<std::vector<StemInput>, std::string> stems_to_mix(const std::string& stems_dir) {
  const fs::path manifest_path = fs::path(stems_dir) / "manifest.json";
  if (!regular_file_exists(manifest_path)) return find_stem_files(stems_dir);
  auto text = base::read_whole_file(manifest_path);
  if (!text) return std::unexpected(std::move(text).error());
  auto manifest = read_stem_manifest(*text);
  if (!manifest) return std::unexpected("bad manifest: " + manifest.error());
  std::vector<StemInput> stems = stems_from_manifest(*manifest);
  for (StemInput& s : stems) {
    std::error_code ec;
    const fs::path real = fs::canonical(s.path, ec);
    if (ec || !regular_file_exists(real.string())) return std::unexpected("stem file not found: " + s.path);
    s.path = process::path_text(real);
  }
  return stems;
}

std::expected<std::string, std::string> run_stem_mix_job(CommandContext& context, AppState& state,
                                                         const std::string& stems_dir,
                                                         const std::map<std::string, float>& gains,
                                                         const std::optional<std::string>& output_path) {
  auto stems = stems_to_mix(stems_dir);
  if (!stems) return std::unexpected(std::move(stems).error());
  if (stems->empty()) return std::unexpected("no stem files found in " + stems_dir);

  std::string output;
  if (output_path) {
    std::vector<std::string> inputs;
    for (const auto& s : *stems) inputs.push_back(s.path);
    if (auto ok = check_output_path(*output_path, inputs); !ok) return std::unexpected(std::move(ok).error());
    output = *output_path;
  } else {
    output = process::path_text(fs::path(stems_dir) / ("remix-" + jobs::make_job_id("mix") + ".wav"));
  }
  const auto args = build_stem_mix_args(*stems, gains, output);

  auto ran = run_audio_job(
      context, state.audio_ml_jobs, {"mix", "set_stem_mix", "mix", true},
      [&args](const std::string&, const std::atomic<bool>& cancel) { return md::run_ffmpeg_blocking(args, cancel); },
      [&output](AudioJobEvent& done) { done.output_path = output; });
  if (!ran) return std::unexpected(std::move(ran).error());
  return output;
}

// ---------------------------------------------------------------------------
// Stem separation

constexpr std::string_view kSeparationKind = "separate_stems";

struct SeparationInputs {
  std::string interpreter;
  std::string script;
  std::string audio_path;
  std::string model;
  std::string output_root;
};

// Runs the script to its end: each line of its standard error forwarded as
// "audio_ml:progress" {log} until one is not UTF-8, its standard output read
// whole and taken as its manifest.
std::expected<StemManifest, std::string> run_stem_separation(CommandContext& context, const SeparationInputs& in,
                                                             const std::string& job_id,
                                                             const std::atomic<bool>& cancel) {
  process::SpawnRequest request;
  request.program = in.interpreter;
  request.args = {in.script};
  for (auto& a : build_separation_args(in.audio_path, in.model, in.output_root)) request.args.push_back(std::move(a));
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  // A separation still running when the program ends goes with it.
  request.die_with_parent = true;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected("failed to spawn stem sidecar: " + child.error());

  process::CaptureOptions options;
  options.cancel = &cancel;
  jobs::EventEmitter& events = context.events();
  // Carriage returns of a last line without a line feed stay in its text.
  options.stderr_lines = [&events, &job_id](std::string_view line) {
    if (!base::is_valid_utf8(line)) return false;
    AudioJobEvent progress(job_id, kSeparationKind);
    progress.log = std::string(line);
    emit_audio_event(events, kAudioProgressEvent, progress);
    return true;
  };
  options.keep_last_carriage_return = true;
  auto run = process::capture_child(std::move(*child), options);
  if (!run) return std::unexpected("sidecar wait failed: " + run.error());
  if (run->cancelled) return std::unexpected(std::string("cancelled"));
  if (!run->read_error.empty()) return std::unexpected("sidecar output failed: " + run->read_error);
  return parse_stem_separation_result(base::lossy_utf8(run->out, base::Utf8Replacement::each_byte));
}

// The script, its interpreter and the cache folder its stems go to.
std::expected<SeparationInputs, std::string> separation_inputs(const std::string& audio_path,
                                                               const std::optional<std::string>& model) {
  SeparationInputs in;
  in.audio_path = audio_path;
  in.model = model.value_or("htdemucs");
  auto interpreter = local_ai::find_python_interpreter();
  if (!interpreter) return std::unexpected(std::string("Python 3 not found"));
  in.interpreter = *interpreter;
  const fs::path script = local_ai::resources_dir() / "stems.py";
  struct stat st {};
  if (::stat(script.c_str(), &st) != 0) return std::unexpected("stem sidecar missing: " + process::path_text(script));
  in.script = process::path_text(script);
  auto cache = app_folders::app_cache_dir(app_folders::process_environment());
  if (!cache) return std::unexpected("failed to resolve app cache dir: " + cache.error());
  const fs::path root = *cache / "audio-ml";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  in.output_root = process::path_text(root);
  return in;
}

std::expected<StemManifest, std::string> start_stem_separation_job(CommandContext& context, AppState& state,
                                                                   const std::string& audio_path,
                                                                   const std::optional<std::string>& model) {
  auto in = separation_inputs(audio_path, model);
  if (!in) return std::unexpected(std::move(in).error());
  StemManifest manifest;
  auto ran = run_audio_job(
      context, state.audio_ml_jobs, {"stems", kSeparationKind, "stem"},
      [&](const std::string& job_id, const std::atomic<bool>& cancel) -> std::expected<void, std::string> {
        auto result = run_stem_separation(context, *in, job_id, cancel);
        if (!result) return std::unexpected(std::move(result).error());
        manifest = std::move(*result);
        return {};
      },
      [&manifest](AudioJobEvent& done) {
        done.cache_key = manifest.cache_key;
        done.stems = manifest.stems;
      });
  if (!ran) return std::unexpected(std::move(ran).error());
  return manifest;
}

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
  auto head = state_and_text(context, "audioPath");
  if (!head) return std::unexpected(std::move(head).error());
  auto model = optional_codec_arg<std::string>(context, "model");
  if (!model) return std::unexpected(std::move(model).error());
  return start_stem_separation_job(context, *head->first, head->second, *model);
}

}  // namespace

CommandAnswer cancel_audio_ml_job(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto cancelled = (*state)->audio_ml_jobs.cancel(*job_id);
  if (!cancelled) return CommandAnswer::rejected(std::move(cancelled).error());
  return CommandAnswer::json(*cancelled ? "true" : "false");
}

CommandAnswer apply_voice_changer(CommandContext& context) {
  auto head = state_and_text(context, "audioPath");
  if (!head) return CommandAnswer::rejected(std::move(head).error());
  auto request = context.record_arg<VoiceChangerRequest, RequestCodec>("request");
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
  auto gains = context.record_arg<std::map<std::string, float>, GainMapCodec>("gains");
  if (!gains) return CommandAnswer::rejected(std::move(gains).error());
  auto output = optional_codec_arg<std::string>(context, "outputPath");
  if (!output) return CommandAnswer::rejected(std::move(output).error());
  auto result = run_stem_mix_job(context, *head->first, head->second, *gains, *output);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return record_answer(kStemMixResultDesc, StemMixResult{std::move(*result)});
}

CommandAnswer separate_stems(CommandContext& context) {
  auto manifest = separation_command(context);
  if (!manifest) return CommandAnswer::rejected(std::move(manifest).error());
  return CommandAnswer::json(stem_manifest_json(*manifest));
}

CommandAnswer isolate_voice(CommandContext& context) {
  auto manifest = separation_command(context);
  if (!manifest) return CommandAnswer::rejected(std::move(manifest).error());
  const auto vocals = manifest->stems.find("vocals");
  if (vocals == manifest->stems.end()) return CommandAnswer::rejected("vocals stem not produced");
  return record_answer(kIsolatedVoiceDesc, IsolatedVoice{vocals->second, manifest->stems_dir, manifest->cache_key});
}

}  // namespace zelvane::desktop
