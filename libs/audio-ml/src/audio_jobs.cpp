/*
 * Turns requests for voice changing, stem mixing and stem separation into checked inputs and
 * command lines, and writes job events as JSON. The two ffmpeg planners settle inputs first, then
 * the output path, then the arguments, and return a plan without starting ffmpeg. Separation has
 * two steps: find_separation_inputs gathers the paths, and run_stem_separation starts the script
 * with them and reads its answer. Failures come back as text in std::expected.
 */
#include "zelvane/audio_ml/audio_jobs.h"

#include <sys/stat.h>

#include <system_error>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::audio_ml {
namespace {

namespace fs = std::filesystem;
namespace pm = zelvane::project_model;
using base::regular_file_exists;
using pm::field;
using pm::Presence;
using StemPaths = std::unordered_map<std::string, std::string>;

// Row order is the key order of the event text, because the writer is called with
// KeyOrder::Declaration. Optional fields without a value are left out: a done event with only an
// output path has jobId, kind and outputPath.
constexpr pm::Field<AudioJobEvent> kAudioEventFields[] = {
    field<&AudioJobEvent::job_id>("jobId", Presence::Required),
    field<&AudioJobEvent::kind>("kind", Presence::Required),
    field<&AudioJobEvent::log>("log", Presence::Optional),
    field<&AudioJobEvent::progress>("progress", Presence::Optional),
    field<&AudioJobEvent::output_path>("outputPath", Presence::Optional),
    field<&AudioJobEvent::filter>("filter", Presence::Optional),
    field<&AudioJobEvent::cache_key>("cacheKey", Presence::Optional),
    field<&AudioJobEvent::stems, pm::OptionalTextMapCodec<StemPaths>>("stems", Presence::Optional),
    field<&AudioJobEvent::error>("error", Presence::Optional),
};
constexpr pm::RecordDesc<AudioJobEvent> kAudioEventDesc{"AudioJobEvent", kAudioEventFields};

// Identifies a file by device and inode instead of by its spelling. stat follows symbolic links,
// so a link, a hard link or a path with ".." in it compares equal to the file it leads to. A path
// that cannot be examined has no identity.
std::optional<std::pair<dev_t, ino_t>> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The file name's stem: up to its last "."; a name without one, or whose only
// "." leads, is kept whole.
std::optional<std::string> file_stem_text(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  if (name.empty()) return std::nullopt;
  std::string text = name.string();
  const auto dot = text.rfind('.');
  // "take.1.mp3" becomes "take.1", while ".mp3" has its only dot at index 0 and stays whole.
  if (dot != std::string::npos && dot > 0) text.resize(dot);
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The voice changer's output: the caller's (checked), else a new name beside the input.
std::expected<std::string, std::string> voice_changer_output(const std::string& audio_path,
                                                             const std::optional<std::string>& output_path,
                                                             const OutputTag& tag) {
  if (output_path) {
    if (auto ok = check_output_path(*output_path, {audio_path}); !ok) return std::unexpected(std::move(ok).error());
    return *output_path;
  }
  // With tag "7", "/a/song.mp3" gives "/a/song-vc-7.wav". The word "voice" stands in when the path
  // has no file name or its stem is not valid UTF-8.
  const std::string name = file_stem_text(audio_path).value_or("voice") + "-vc-" + tag() + ".wav";
  return process::path_text(fs::path(audio_path).parent_path() / name);
}

}  // namespace

std::string audio_job_event_text(const AudioJobEvent& event) {
  std::string out;
  pm::write_record_text(kAudioEventDesc, event, out, pm::KeyOrder::Declaration);
  return out;
}

std::expected<void, std::string> check_output_path(const std::string& output, const std::vector<std::string>& inputs) {
  if (!output.starts_with('/')) return std::unexpected("outputPath must be an absolute path: " + output);
  // An output that does not exist yet has no identity and cannot be one of the inputs. An existing
  // file that is not an input passes too, and ffmpeg's -y then overwrites it.
  if (const auto out_id = file_identity(output)) {
    for (const auto& input : inputs) {
      if (file_identity(input) == out_id) return std::unexpected("output path is the input file: " + output);
    }
  }
  return {};
}

std::expected<FfmpegJobPlan, std::string> plan_voice_changer(const std::string& audio_path,
                                                             const VoiceChangerRequest& request,
                                                             const std::optional<std::string>& output_path,
                                                             const OutputTag& tag) {
  if (!regular_file_exists(audio_path)) return std::unexpected("audio not found: " + audio_path);
  // Custom parameters exist only when a pitch is given; tone or formant alone leaves them empty. A
  // missing tone counts as 0, and a missing formant means preserved. A given formant is cut at
  // 0.5: 0.5 preserves, 0.49 does not.
  std::optional<VoiceChangerParams> params;
  if (request.pitch_semitones) {
    params = VoiceChangerParams{*request.pitch_semitones, request.tone.value_or(0.0f),
                                !request.formant || *request.formant >= 0.5f};
  }
  // The chain is built before the output path is chosen, so an unknown preset fails without asking
  // for a tag.
  auto chain = build_voice_changer_filter(request.preset, params);
  if (!chain) return std::unexpected(std::move(chain).error());
  auto output = voice_changer_output(audio_path, output_path, tag);
  if (!output) return std::unexpected(std::move(output).error());
  // The arguments take their copy of the output path and chain here, before both are moved into
  // the plan.
  auto args = build_voice_changer_command(audio_path, *output, *chain);
  return FfmpegJobPlan{std::move(args), std::move(*output), std::move(*chain)};
}

// A manifest, when present, replaces the search by file name. One that cannot be read or parsed is
// an error and does not fall back to that search.
std::expected<std::vector<StemInput>, std::string> stems_to_mix(const std::string& stems_dir) {
  const fs::path manifest_path = fs::path(stems_dir) / "manifest.json";
  if (!regular_file_exists(manifest_path)) return find_stem_files(stems_dir);
  auto text = base::read_whole_file(manifest_path);
  if (!text) return std::unexpected(std::move(text).error());
  auto manifest = read_stem_manifest(*text);
  if (!manifest) return std::unexpected("bad manifest: " + manifest.error());
  std::vector<StemInput> stems = stems_from_manifest(*manifest);
  // The manifest decides ffmpeg's inputs: only existing files, by their real path.
  for (StemInput& s : stems) {
    // The error_code form reports a missing file as a result instead of an exception. One missing
    // stem fails the whole mix, so no stem is silently left out.
    std::error_code ec;
    const fs::path real = fs::canonical(s.path, ec);
    if (ec || !regular_file_exists(real)) return std::unexpected("stem file not found: " + s.path);
    s.path = process::path_text(real);
  }
  return stems;
}

std::expected<FfmpegJobPlan, std::string> plan_stem_mix(const std::string& stems_dir,
                                                        const std::map<std::string, float>& gains,
                                                        const std::optional<std::string>& output_path,
                                                        const OutputTag& tag) {
  auto stems = stems_to_mix(stems_dir);
  if (!stems) return std::unexpected(std::move(stems).error());
  // An empty list can come from the directory search or from a manifest that names no known stem.
  // It stops here because the mix graph needs at least one input.
  if (stems->empty()) return std::unexpected("no stem files found in " + stems_dir);

  std::string output;
  if (output_path) {
    // The output is compared with every stem, since ffmpeg would otherwise overwrite a file it is
    // still reading.
    std::vector<std::string> inputs;
    for (const auto& s : *stems) inputs.push_back(s.path);
    if (auto ok = check_output_path(*output_path, inputs); !ok) return std::unexpected(std::move(ok).error());
    output = *output_path;
  } else {
    output = process::path_text(fs::path(stems_dir) / ("remix-" + tag() + ".wav"));
  }
  auto args = build_stem_mix_args(*stems, gains, output);
  return FfmpegJobPlan{std::move(args), std::move(output), {}};
}

// The checks run from interpreter to script to cache directory, and the first failure is returned.
// The output directory is created last, so a machine without Python or the script gets no new
// directory.
std::expected<SeparationInputs, std::string> find_separation_inputs(const SeparationMachine& machine,
                                                                    const std::string& audio_path,
                                                                    const std::optional<std::string>& model) {
  SeparationInputs in;
  in.audio_path = audio_path;
  in.model = model.value_or("htdemucs");
  if (!machine.interpreter) return std::unexpected(std::string("Python 3 not found"));
  in.interpreter = *machine.interpreter;
  const fs::path script = machine.resources_dir / "stems.py";
  struct stat st {};
  if (::stat(script.c_str(), &st) != 0) return std::unexpected("stem sidecar missing: " + process::path_text(script));
  in.script = process::path_text(script);
  if (!machine.cache_dir) return std::unexpected("failed to resolve app cache dir: " + machine.cache_dir.error());
  const fs::path root = *machine.cache_dir / "audio-ml";
  std::error_code ec;
  // A directory that already exists is not an error, so repeated runs share the same root.
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  in.output_root = process::path_text(root);
  return in;
}

std::expected<StemManifest, std::string> run_stem_separation(const SeparationInputs& in,
                                                             const std::atomic<bool>& cancel,
                                                             const std::function<void(std::string_view)>& log) {
  process::SpawnRequest request;
  request.program = in.interpreter;
  // The script path must come first: the interpreter takes it as the program to run and hands it
  // the words after it, starting with "separate".
  request.args = {in.script};
  for (auto& a : build_separation_args(in.audio_path, in.model, in.output_root)) request.args.push_back(std::move(a));
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  request.die_with_parent = true;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected("failed to spawn stem sidecar: " + child.error());

  process::CaptureOptions options;
  // The capture gets the address of the caller's flag, so a cancel set from another thread while
  // the script runs can be seen.
  options.cancel = &cancel;
  // Carriage returns of a last line without a line feed stay in its text.
  options.stderr_lines = [&log](std::string_view line) {
    if (!base::is_valid_utf8(line)) return false;
    log(line);
    return true;
  };
  options.keep_last_carriage_return = true;
  auto run = process::capture_child(std::move(*child), options);
  if (!run) return std::unexpected("sidecar wait failed: " + run.error());
  // Cancellation is tested before the read error and the parsing, so a stopped run reports
  // "cancelled" and not a complaint about its cut-off output.
  if (run->cancelled) return std::unexpected(std::string("cancelled"));
  if (!run->read_error.empty()) return std::unexpected("sidecar output failed: " + run->read_error);
  // The result is judged by the record on stdout: a missing or malformed one, or one whose ok is
  // false, becomes an error.
  return parse_stem_separation_result(base::lossy_utf8(run->out, base::Utf8Replacement::each_byte));
}

}  // namespace zelvane::audio_ml
