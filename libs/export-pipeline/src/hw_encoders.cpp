/*
 * Finds out which encoders the installed ffmpeg can really run and prefers a hardware one over its
 * software counterpart. The probe parses ffmpeg's encoder listing, then tries each listed hardware
 * encoder on a tiny clip, because being listed does not prove that the device is there.
 * probe_hw_encoders runs this once per process and shares the result. chosen_video_encoder joins
 * that result to the codec resolved from the config.
 */
#include "zelvane/export_pipeline/hw_encoders.h"

#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <string_view>
#include <vector>

#include "zelvane/base/utf8.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::export_pipeline {


namespace {

// The order is the preference: pick_with takes the first available name. is_hardware_encoder reads
// the same lists, so a name added here is also tried out by the probe.
constexpr std::array<std::string_view, 4> kH264Candidates = {"h264_nvenc", "h264_amf", "h264_qsv", "h264_videotoolbox"};
constexpr std::array<std::string_view, 4> kHevcCandidates = {"hevc_nvenc", "hevc_amf", "hevc_qsv", "hevc_videotoolbox"};

// A trial that has not opened its device within this time counts as failed.
constexpr std::chrono::milliseconds kTrialLimit{15000};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Collects encoder names from the text of "ffmpeg -encoders". Headings and separators are skipped,
// and a repeated name is stored once. The views all point into the local listing string, so names
// are copied into the set.
EncoderSet parse_encoder_listing(std::string_view raw) {
  const std::string listing = base::lossy_utf8(raw, base::Utf8Replacement::each_byte);
  EncoderSet set;
  std::string_view rest = listing;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    line = base::trim_white_space(line);
    if (line.empty() || line.starts_with("Encoders:") || line.starts_with("---")) continue;
    // An entry starts with six flag characters and a space, so "V....D libx264 ..." becomes
    // "libx264 ...". A legend line such as "V..... = Video" leaves "=", which the name check below
    // rejects.
    if (line.size() > 7 && line[6] == ' ') line.remove_prefix(7);
    const std::vector<std::string_view> words = base::split_white_space(line);
    if (words.empty()) continue;
    const std::string_view word = words.front();
    bool plain = true;
    for (char c : word) plain = plain && is_name_char(c);
    if (plain) set.emplace(word);
  }
  return set;
}

// Encodes one generated black frame and discards the output, so a trial needs no input file and
// leaves none behind.
std::vector<std::string> encoder_trial_args(std::string_view encoder) {
  return {"-hide_banner",
          "-loglevel",
          "error",
          "-f",
          "lavfi",
          "-i",
          "color=c=black:s=256x256:r=1:d=1",
          "-frames:v",
          "1",
          "-c:v",
          std::string(encoder),
          "-f",
          "null",
          "-"};
}

EncoderSet probe_encoders_with(const std::string& program) {
  process::SpawnRequest listing;
  listing.program = program;
  listing.args = {"-hide_banner", "-encoders"};
  listing.stdout_mode = process::OutputMode::Pipe;
  listing.stderr_mode = process::OutputMode::Pipe;
  auto run = process::run_and_capture(std::move(listing));
  // If ffmpeg cannot be run or reports failure, the set is empty and selection stays with software
  // encoders.
  if (!run || !run->status.success()) return {};
  const EncoderSet listed = parse_encoder_listing(run->out);
  EncoderSet available;
  // Each hardware encoder is tried in a run of its own, all of them at once:
  // most of a trial is ffmpeg starting up.
  std::vector<std::pair<std::string, std::future<bool>>> trials;
  for (const auto& name : listed) {
    if (!is_hardware_encoder(name)) {
      available.insert(name);
      continue;
    }
    // The name is copied into the task, but program is captured by reference. That holds because
    // every trial is waited for before this function returns.
    trials.emplace_back(name, std::async(std::launch::async, [&program, name] {
                          process::SpawnRequest trial;
                          trial.program = program;
                          trial.args = encoder_trial_args(name);
                          trial.stderr_mode = process::OutputMode::Pipe;
                          process::CaptureOptions options;
                          options.time_limit = kTrialLimit;
                          options.stderr_limit = 4096;
                          auto tried = process::run_and_capture(std::move(trial), options);
                          return tried && tried->status.success();
                        }));
  }
  for (auto& [name, trial] : trials) {
    // Waits for each trial in turn. As they run side by side, the total is close to the slowest
    // one and not the sum.
    if (trial.get()) available.insert(name);
  }
  return available;
}

// The first caller pays for the probe, and others arriving meanwhile wait for it. The result is
// kept for the life of the process, even if empty, so a later change to the ffmpeg installation is
// not noticed.
const EncoderSet& probe_hw_encoders() {
  static std::once_flag once;
  static EncoderSet set;
  std::call_once(once, [] { set = probe_encoders_with(process::resolve_tool_path("FFMPEG_PATH", "ffmpeg")); });
  return set;
}

bool is_encoder_available(std::string_view encoder) { return probe_hw_encoders().contains(encoder); }

bool is_hardware_encoder(std::string_view encoder) {
  for (auto name : kH264Candidates) {
    if (name == encoder) return true;
  }
  for (auto name : kHevcCandidates) {
    if (name == encoder) return true;
  }
  return false;
}

namespace {

// Asks about availability only for libx264 and libx265, so picking prores_ks never triggers the
// probe. If h264_amf and h264_qsv are both available, libx264 becomes h264_amf; with no match the
// software name is returned and the flag is false.
template <class Available>
EncoderChoice pick_with(std::string_view software, Available&& available) {
  const std::array<std::string_view, 4>* candidates = nullptr;
  if (software == "libx264") candidates = &kH264Candidates;
  if (software == "libx265") candidates = &kHevcCandidates;
  if (candidates != nullptr) {
    for (auto name : *candidates) {
      if (available(name)) return {std::string(name), true};
    }
  }
  return {std::string(software), false};
}

}  // namespace

// Chooses from a set the caller supplies and starts no process.
EncoderChoice pick_hw_encoder_from(const EncoderSet& available, std::string_view software) {
  return pick_with(software, [&](std::string_view name) { return available.contains(name); });
}

EncoderChoice pick_hw_encoder(std::string_view software) {
  return pick_with(software, [](std::string_view name) { return is_encoder_available(name); });
}

EncoderChoice chosen_video_encoder(const ExportConfig& config) { return pick_hw_encoder(resolve_video_codec(config)); }

}  // namespace zelvane::export_pipeline
