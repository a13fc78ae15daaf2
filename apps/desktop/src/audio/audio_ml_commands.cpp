// The audio jobs: voice changer, stem mix and stem separation, and their
// cancellation. Each job checks its input, registers its cancel flag, runs on
// the blocking pool, unregisters, sends exactly one final event and only then
// answers.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/os_helpers.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/audio/audio_commands.h"
#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/background_jobs.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_folders.h"
#include "zelvane/desktop/shell/app_state.h"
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

constexpr auto kSeparationPoll = std::chrono::milliseconds(150);

// ---------------------------------------------------------------------------
// Arguments

struct VoiceChangerRequest {
  std::optional<std::string> preset;
  std::optional<float> pitch_semitones;
  std::optional<float> formant;
  std::optional<float> tone;
};

// Any JSON number, held as the nearest 32-bit float; null is none.
struct OptionalF32Codec {
  template <class Src>
  static bool read(std::optional<float>& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Null: out.reset(); return true;
      case ValueKind::Unsigned: out = static_cast<float>(src.as_unsigned()); return true;
      case ValueKind::Negative: out = static_cast<float>(src.as_negative()); return true;
      case ValueKind::Float: out = static_cast<float>(src.as_float()); return true;
      default: return ctx.fail(pm::invalid_type_message(src.found(), "f32"));
    }
  }
  static JsonValue write(const std::optional<float>& v) { return v ? JsonValue(*v) : JsonValue(); }
};

constexpr Field<VoiceChangerRequest> kRequestFields[] = {
    field<&VoiceChangerRequest::preset>("preset", Presence::Optional),
    field<&VoiceChangerRequest::pitch_semitones, OptionalF32Codec>("pitchSemitones", Presence::Optional),
    field<&VoiceChangerRequest::formant, OptionalF32Codec>("formant", Presence::Optional),
    field<&VoiceChangerRequest::tone, OptionalF32Codec>("tone", Presence::Optional),
};
constexpr RecordDesc<VoiceChangerRequest> kRequestDesc{"VoiceChangerRequest", kRequestFields};

// The array form must hold all four members.
struct RequestCodec {
  template <class Src>
  static bool read(VoiceChangerRequest& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Array && src.size() < 4) {
      return ctx.fail(pm::invalid_length_message(src.size(), pm::struct_with_elements("VoiceChangerRequest", 4)));
    }
    return pm::read_record(kRequestDesc, out, src, ctx);
  }
};

// An object of numbers (any JSON number) held as 32-bit floats.
struct GainMapCodec {
  template <class Src>
  static bool read(std::map<std::string, float>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail(pm::invalid_type_message(src.found(), "a map"));
    bool ok = true;
    src.for_each_entry([&](std::string_view key, const auto& value) {
      std::optional<float> gain;
      if (value.kind() == ValueKind::Null) {
        ok = ctx.fail(pm::invalid_type_message(value.found(), "f32"));
        return false;
      }
      if (!OptionalF32Codec::read(gain, value, ctx)) {
        ok = false;
        return false;
      }
      out.insert_or_assign(std::string(key), *gain);
      return true;
    });
    return ok;
  }
};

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
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------
// Events

std::string json_text(std::string_view text) {
  std::string out;
  pm::append_json_string(out, text);
  return out;
}

std::string event_head(const std::string& job_id, std::string_view kind) {
  return R"({"jobId":)" + json_text(job_id) + R"(,"kind":)" + json_text(kind);
}

void emit_error(CommandContext& context, const std::string& job_id, std::string_view kind, const std::string& error) {
  context.events().emit(kAudioErrorEvent, event_head(job_id, kind) + R"(,"error":)" + json_text(error) + "}");
}

// Runs one ffmpeg pass of a registered job on the blocking pool. The outer
// failure is the pool's (the task did not complete); the inner one ffmpeg's.
std::expected<std::expected<void, std::string>, std::string> run_ffmpeg_job(CommandContext& context,
                                                                            std::vector<std::string> args,
                                                                            CancelFlag flag) {
  std::expected<void, std::string> result;
  auto task = context.runtime().run_blocking(
      [&result, args = std::move(args), flag] { result = md::run_ffmpeg_blocking(args, *flag); });
  if (!task) return std::unexpected(std::move(task).error());
  return result;
}

// ---------------------------------------------------------------------------
// Voice changer

std::expected<std::string, std::string> run_voice_changer_job(CommandContext& context, AppState& state,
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

  std::string output;
  if (output_path) {
    if (auto ok = check_output_path(*output_path, {audio_path}); !ok) return std::unexpected(std::move(ok).error());
    output = *output_path;
  } else {
    const std::string tag = make_job_id("vc");
    const std::string name = file_stem_text(audio_path).value_or("voice") + "-vc-" + tag + ".wav";
    output = process::path_text(fs::path(audio_path).parent_path() / name);
  }
  auto args = build_voice_changer_command(audio_path, output, *chain);

  const std::string job_id = make_job_id("vc");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (auto reg = state.audio_ml_jobs.register_job(job_id, flag); !reg) return std::unexpected(std::move(reg).error());
  auto run = run_ffmpeg_job(context, std::move(args), flag);
  state.audio_ml_jobs.unregister_job(job_id);
  if (!run) return std::unexpected("voice changer task panicked: " + run.error());
  constexpr std::string_view kKind = "apply_voice_changer";
  if (!*run) {
    emit_error(context, job_id, kKind, run->error());
    return std::unexpected(run->error());
  }
  const std::string result = R"({"outputPath":)" + json_text(output) + R"(,"filter":)" + json_text(*chain) + "}";
  context.events().emit(kAudioDoneEvent, event_head(job_id, kKind) + "," + result.substr(1));
  return result;
}

// ---------------------------------------------------------------------------
// Stem mix

std::expected<std::string, std::string> run_stem_mix_job(CommandContext& context, AppState& state,
                                                         const std::string& stems_dir,
                                                         const std::map<std::string, float>& gains,
                                                         const std::optional<std::string>& output_path) {
  const fs::path manifest_path = fs::path(stems_dir) / "manifest.json";
  std::vector<StemInput> stems;
  if (regular_file_exists(manifest_path)) {
    std::ifstream in(manifest_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return std::unexpected(std::string(std::strerror(errno)));
    auto manifest = read_stem_manifest(text.str());
    if (!manifest) return std::unexpected("bad manifest: " + manifest.error());
    stems = stems_from_manifest(*manifest);
    // The manifest decides ffmpeg's inputs: only existing files, by their real path.
    for (StemInput& s : stems) {
      std::error_code ec;
      const fs::path real = fs::canonical(s.path, ec);
      if (ec || !regular_file_exists(real.string())) return std::unexpected("stem file not found: " + s.path);
      s.path = process::path_text(real);
    }
  } else {
    stems = find_stem_files(stems_dir);
  }
  if (stems.empty()) return std::unexpected("no stem files found in " + stems_dir);

  std::string output;
  if (output_path) {
    std::vector<std::string> inputs;
    for (const auto& s : stems) inputs.push_back(s.path);
    if (auto ok = check_output_path(*output_path, inputs); !ok) return std::unexpected(std::move(ok).error());
    output = *output_path;
  } else {
    output = process::path_text(fs::path(stems_dir) / ("remix-" + make_job_id("mix") + ".wav"));
  }
  auto args = build_stem_mix_args(stems, gains, output);

  const std::string job_id = make_job_id("mix");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (auto reg = state.audio_ml_jobs.register_job(job_id, flag); !reg) return std::unexpected(std::move(reg).error());
  constexpr std::string_view kKind = "set_stem_mix";
  context.events().emit(kAudioProgressEvent, event_head(job_id, kKind) + R"(,"progress":0.0})");
  auto run = run_ffmpeg_job(context, std::move(args), flag);
  state.audio_ml_jobs.unregister_job(job_id);
  if (!run) return std::unexpected("mix task panicked: " + run.error());
  if (!*run) {
    emit_error(context, job_id, kKind, run->error());
    return std::unexpected(run->error());
  }
  context.events().emit(kAudioDoneEvent, event_head(job_id, kKind) + R"(,"outputPath":)" + json_text(output) + "}");
  return output;
}

// ---------------------------------------------------------------------------
// Stem separation

struct SeparationInputs {
  std::string job_id;
  std::string interpreter;
  std::string script;
  std::string audio_path;
  std::string model;
  std::string output_root;
  CancelFlag flag;
};

std::expected<StemManifest, std::string> run_stem_separation(CommandContext& context, const SeparationInputs& in) {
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

  // The forwarder owns a copy of the standard error pipe from here on.
  if (const int err = ::dup(child->stderr_fd()); err >= 0) {
    start_progress_forwarder(context.events(), context.background_jobs(), in.job_id, "separate_stems", err);
  }
  child->close_stderr();

  // Standard output is drained while the script runs, so a long output cannot
  // stall it. A read error ends the run: nothing would drain the pipe any more.
  std::expected<std::string, std::string> out;
  std::atomic<bool> reader_failed{false};
  std::thread reader([fd = child->stdout_fd(), &out, &reader_failed] {
    out = read_sidecar_output(fd);
    if (!out) reader_failed.store(true, std::memory_order_release);
  });
  auto stop = [&](std::string message) -> std::expected<StemManifest, std::string> {
    child->kill();
    (void)child->wait();
    if (reader.joinable()) reader.join();
    child->close_stdout();
    return std::unexpected(std::move(message));
  };

  for (;;) {
    if (in.flag->load(std::memory_order_acquire)) return stop("cancelled");
    if (reader_failed.load(std::memory_order_acquire)) return stop(out.error());
    auto status = child->try_wait();
    if (!status) return stop("sidecar wait failed: " + status.error());
    if (*status) break;
    std::this_thread::sleep_for(kSeparationPoll);
  }
  reader.join();
  child->close_stdout();
  if (!out) return std::unexpected(std::move(out).error());
  return parse_stem_separation_result(base::lossy_utf8(*out, base::Utf8Replacement::each_byte));
}

std::expected<StemManifest, std::string> start_stem_separation_job(CommandContext& context, AppState& state,
                                                                   const std::string& audio_path,
                                                                   const std::optional<std::string>& model) {
  SeparationInputs in;
  in.audio_path = audio_path;
  in.model = model.value_or("htdemucs");
  auto interpreter = find_python_interpreter();
  if (!interpreter) return std::unexpected(std::string("Python 3 not found"));
  in.interpreter = *interpreter;
  const fs::path script = resources_dir() / "stems.py";
  struct stat st {};
  if (::stat(script.c_str(), &st) != 0) return std::unexpected("stem sidecar missing: " + process::path_text(script));
  in.script = process::path_text(script);
  auto cache = app_cache_dir(process_environment());
  if (!cache) return std::unexpected("failed to resolve app cache dir: " + cache.error());
  const fs::path root = *cache / "audio-ml";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  in.output_root = process::path_text(root);

  in.job_id = make_job_id("stems");
  in.flag = std::make_shared<std::atomic<bool>>(false);
  if (auto reg = state.audio_ml_jobs.register_job(in.job_id, in.flag); !reg) {
    return std::unexpected(std::move(reg).error());
  }
  std::expected<StemManifest, std::string> result;
  auto task = context.runtime().run_blocking([&] { result = run_stem_separation(context, in); });
  state.audio_ml_jobs.unregister_job(in.job_id);
  if (!task) return std::unexpected("stem task panicked: " + task.error());
  constexpr std::string_view kKind = "separate_stems";
  if (!result) {
    emit_error(context, in.job_id, kKind, result.error());
    return result;
  }
  std::string stems = "{";
  for (const auto& [name, path] : result->stems) {
    if (stems.size() > 1) stems += ',';
    stems += json_text(name) + ":" + json_text(path);
  }
  stems += '}';
  context.events().emit(kAudioDoneEvent, event_head(in.job_id, kKind) + R"(,"cacheKey":)" +
                                             (result->cache_key ? json_text(*result->cache_key) : "null") +
                                             R"(,"stems":)" + stems + "}");
  return result;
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
  return CommandAnswer::json(std::move(*result));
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
  return CommandAnswer::json(R"({"outputPath":)" + json_text(*result) + "}");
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
  auto opt = [](const std::optional<std::string>& v) { return v ? json_text(*v) : std::string("null"); };
  return CommandAnswer::json(R"({"vocalsPath":)" + json_text(vocals->second) + R"(,"stemsDir":)" +
                             opt(manifest->stems_dir) + R"(,"cacheKey":)" + opt(manifest->cache_key) + "}");
}

}  // namespace zelvane::desktop
