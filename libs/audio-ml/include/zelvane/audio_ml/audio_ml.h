#pragma once
// The audio jobs' engine (voice changer, stem mix, stem separation): their
// pure halves and records here, the checks, command lines, separation run and
// events in audio_jobs.h. The application registers and runs the jobs.
//
//   voice chain   a preset word ("deep", "monster", "helium", "chipmunk",
//                 "robot", "phone", "telephone"; case-blind, trimmed) or custom
//                 parameters -> one ffmpeg -af chain:
//                 "rubberband=pitch=R:formant=preserved|shifted[,bass=g=B:f=120,treble=g=T:f=6000]"
//   stem mix      the stems "vocals", "drums", "bass", "other" (in this order,
//                 no others) weighted and summed without normalisation:
//                 "[0:a]volume=G0[s0];...;[s0][s1]...amix=inputs=N:normalize=0[mix]"
//   StemManifest  the separation result; the script prints it as one JSON line
//                 and writes it as manifest.json into the stems folder.
//
// Everything here is pure apart from find_stem_files, which looks at the file
// system. Thread-safe.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelvane::audio_ml {

struct VoiceChangerParams {
  float pitch_semitones = 0.0f;
  float tone = 0.0f;  // used only when |tone| > 0.01, then clamped to [-1, 1]
  bool preserve_formant = true;
};

// "Unknown voice-changer preset: WORD" (trimmed, case kept) or "voice changer
// needs a preset or custom params". A non-blank preset wins over parameters.
[[nodiscard]] std::expected<std::string, std::string> build_voice_changer_filter(
    const std::optional<std::string>& preset, const std::optional<VoiceChangerParams>& params);
[[nodiscard]] std::optional<std::string> lookup_voice_preset(std::string_view preset);
[[nodiscard]] std::string build_custom_voice_filter(const VoiceChangerParams& params);
// "-hide_banner", "-y", "-i", "file:" INPUT, "-af", CHAIN, OUTPUT
[[nodiscard]] std::vector<std::string> build_voice_changer_command(const std::string& input, const std::string& output,
                                                                   const std::string& chain);

struct StemManifest {
  bool ok = false;
  std::optional<std::string> source;
  std::optional<std::string> model;
  std::optional<std::string> cache_key;
  std::optional<std::string> stems_dir;
  std::unordered_map<std::string, std::string> stems;
  std::optional<std::uint32_t> sample_rate;
  bool stub = false;
  bool cached = false;
  std::optional<std::string> error;
  std::optional<std::string> detail;
};

// One JSON value (white space around it allowed, nothing after it) read as a
// StemManifest: object (keys once each, unknown keys ignored) or array of one
// to eleven fields in order. Failure: the reader's message.
[[nodiscard]] std::expected<StemManifest, std::string> read_stem_manifest(std::string_view json_text);
// All eleven keys in order, absent values as null.
[[nodiscard]] std::string stem_manifest_json(const StemManifest& manifest);
// The script's standard output: the last line that begins with "{" (after
// leading white space), else the whole text. "bad sidecar output: MESSAGE",
// or for ok false "stem separation unavailable (ERROR): DETAIL".
[[nodiscard]] std::expected<StemManifest, std::string> parse_stem_separation_result(std::string_view output);

struct StemInput {
  std::string name;
  std::string path;
  bool operator==(const StemInput&) const = default;
};

[[nodiscard]] std::vector<StemInput> stems_from_manifest(const StemManifest& manifest);
// FOLDER/vocals.wav ... FOLDER/other.wav that are regular files (links followed).
[[nodiscard]] std::vector<StemInput> find_stem_files(const std::filesystem::path& folder);
// Gains: a missing name is 1, a negative gain 0; other names are ignored.
[[nodiscard]] std::string build_stem_mix_filter(const std::vector<StemInput>& stems,
                                                const std::map<std::string, float>& gains);
// "-hide_banner", "-y", then "-i" "file:" PATH per stem, "-filter_complex", GRAPH, "-map", "[mix]", OUTPUT
[[nodiscard]] std::vector<std::string> build_stem_mix_args(const std::vector<StemInput>& stems,
                                                           const std::map<std::string, float>& gains,
                                                           const std::string& output);

// "separate", "--input", INPUT, "--model", MODEL[, "--out", ROOT]
[[nodiscard]] std::vector<std::string> build_separation_args(const std::string& input, const std::string& model,
                                                             const std::optional<std::string>& output_root);

}  // namespace zelvane::audio_ml
