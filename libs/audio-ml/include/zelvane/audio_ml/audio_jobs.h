#pragma once
// The audio jobs' halves that run before and inside a job: their checks and
// command lines, the stem separation run and the jobs' events. Registering a
// job, running it on a pool and sending its final event are the caller's.
//
//   plan        plan_voice_changer, plan_stem_mix: every check of the job's
//               input, in the order below, then its ffmpeg words and output;
//               nothing is written and nothing runs.
//   separation  find_separation_inputs checks the script and makes the cache
//               folder; run_stem_separation runs the script to its end.
//   events      "audio_ml:progress" {jobId, kind, log | progress},
//               "audio_ml:done" {jobId, kind, ...what the job made},
//               "audio_ml:error" {jobId, kind, error}: one record,
//               AudioJobEvent, members in its order, absent ones left out.
//
// Output paths given by the caller must be absolute ("outputPath must be an
// absolute path: P", so that no ffmpeg protocol or option slips in) and must
// not be an input under another spelling or a link ("output path is the input
// file: P").
//
// Thread-safe throughout; run_stem_separation blocks until the script ends.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvane/audio_ml/audio_ml.h"

namespace zelvane::audio_ml {

inline constexpr std::string_view kAudioProgressEvent = "audio_ml:progress";
inline constexpr std::string_view kAudioDoneEvent = "audio_ml:done";
inline constexpr std::string_view kAudioErrorEvent = "audio_ml:error";
inline constexpr std::string_view kSeparationKind = "separate_stems";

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

// The event's compact JSON.
[[nodiscard]] std::string audio_job_event_text(const AudioJobEvent& event);

// The caller's output path, checked against the job's inputs (see above).
[[nodiscard]] std::expected<void, std::string> check_output_path(const std::string& output,
                                                                 const std::vector<std::string>& inputs);

// Names a new output file: called at most once, only when the caller gave no
// output path, and only after every check passed.
using OutputTag = std::function<std::string()>;

// The command's request: a preset word, or a pitch with optional formant
// (>= 0.5 or absent: preserved) and tone.
struct VoiceChangerRequest {
  std::optional<std::string> preset;
  std::optional<float> pitch_semitones;
  std::optional<float> formant;
  std::optional<float> tone;
};

struct FfmpegJobPlan {
  std::vector<std::string> args;  // ffmpeg's, without the program
  std::string output_path;
  std::string filter;  // the voice changer's chain; empty for a mix
};

// "audio not found: P", then the chain's messages (build_voice_changer_filter),
// then the output path's. No output path: STEM-vc-TAG.wav beside the input
// (STEM "voice" when the name has none that is UTF-8).
[[nodiscard]] std::expected<FfmpegJobPlan, std::string> plan_voice_changer(
    const std::string& audio_path, const VoiceChangerRequest& request, const std::optional<std::string>& output_path,
    const OutputTag& tag);

// The stems of FOLDER: its manifest.json's (read: "bad manifest: MESSAGE";
// each stem an existing file, taken by its real path: "stem file not found:
// P"), else the stem files find_stem_files finds.
[[nodiscard]] std::expected<std::vector<StemInput>, std::string> stems_to_mix(const std::string& stems_dir);

// The stems (above; none: "no stem files found in FOLDER"), then the output
// path's messages. No output path: FOLDER/remix-TAG.wav.
[[nodiscard]] std::expected<FfmpegJobPlan, std::string> plan_stem_mix(const std::string& stems_dir,
                                                                      const std::map<std::string, float>& gains,
                                                                      const std::optional<std::string>& output_path,
                                                                      const OutputTag& tag);

struct SeparationInputs {
  std::string interpreter;
  std::string script;
  std::string audio_path;
  std::string model;
  std::string output_root;
};

// What the separation needs of the machine, found by the caller.
struct SeparationMachine {
  std::optional<std::string> interpreter;  // none: "Python 3 not found"
  std::filesystem::path resources_dir;     // holds stems.py ("stem sidecar missing: P")
  // The application cache folder, or why there is none ("failed to resolve app
  // cache dir: ..."); its "audio-ml" folder is made (the system's message).
  std::expected<std::filesystem::path, std::string> cache_dir;
};

// Model absent: "htdemucs".
[[nodiscard]] std::expected<SeparationInputs, std::string> find_separation_inputs(
    const SeparationMachine& machine, const std::string& audio_path, const std::optional<std::string>& model);

// Runs the script to its end: each line of its standard error goes to `log`
// until one is not UTF-8, its standard output is read whole and taken as its
// manifest (parse_stem_separation_result). "failed to spawn stem sidecar: ...",
// "sidecar wait failed: ...", "cancelled", "sidecar output failed: ...". A
// separation still running when the program ends goes with it.
[[nodiscard]] std::expected<StemManifest, std::string> run_stem_separation(
    const SeparationInputs& inputs, const std::atomic<bool>& cancel, const std::function<void(std::string_view)>& log);

}  // namespace zelvane::audio_ml
