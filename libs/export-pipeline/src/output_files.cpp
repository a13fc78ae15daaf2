/*
 * Names the files one export run writes and builds the ffmpeg command lines that fill them. The
 * finished file is first written under a hidden name beside the requested output, made unique by
 * process id and run number. With audio to mux, plan_export_commands encodes to a video in the
 * temp folder and adds a second command that joins the sound, while
 * plan_single_pass_export_commands feeds the sound to the one encoder command as a second input.
 * Without audio both encode straight into the hidden file.
 */
#include "zelvane/export_pipeline/output_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"

namespace zelvane::export_pipeline {

namespace {
// mux_temp_video_path writes this prefix and export_video_owner looks for it, so the two must keep
// sharing it.
constexpr std::string_view kExportVideoPrefix = "zelvane-export-video-";
}  // namespace

// fetch_add returns the old value, so the first run gets 1. Relaxed order is enough because the
// number only has to be unique in the process and guards no other data.
std::uint64_t next_export_run_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Cuts only the last extension: "my.clip.mp4" gives "my.clip". A dot in first place starts a
// hidden name, not an extension, so ".hidden" stays whole. A path that ends in a slash has an
// empty file name and gives "export", as does a name that is not UTF-8.
std::string output_stem(const std::filesystem::path& output) {
  const std::string name = output.filename().string();
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) return "export";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Keeps the whole output name and then adds the extension of the configured format, since ffmpeg
// picks the container from the end of the name. With pid 4242 and run 7, "/v/my.clip.mp4" becomes
// "/v/.my.clip.mp4.partial-4242-7.mp4".
std::filesystem::path hidden_output_path(const std::filesystem::path& output, const ExportConfig& config,
                                         std::uint64_t pid, std::uint64_t run_number) {
  std::string name = output.filename().string();
  if (name.empty() || name == "." || name == "..") name = "export";
  return output.parent_path() / ("." + name + ".partial-" + std::to_string(pid) + "-" + std::to_string(run_number) +
                                 "." + std::string(format_extension(config.format)));
}

// Finds out whether the folder can be written by creating the file, which stays behind empty.
// O_NOFOLLOW makes the open fail when the name is already a symbolic link, so nothing it points to
// gets truncated.
std::expected<void, ExportError> reserve_hidden_output(const std::filesystem::path& hidden) {
  const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved at once, because building the path and the message below may change errno.
    const int error = errno;
    // A bare file name has no parent, so the message names the current folder instead of nothing.
    const std::filesystem::path folder = hidden.has_parent_path() ? hidden.parent_path() : ".";
    return std::unexpected(ExportError::io("cannot write to the output folder " + process::path_text(folder) + ": " +
                                           base::errno_text(error)));
  }
  ::close(fd);
  return {};
}

// Reads the process id back from a name made by mux_temp_video_path:
// "zelvane-export-video-4242-7-my.clip.mp4" gives 4242. Only the prefix, the number and the dash
// after it are checked, not the run number or the stem.
std::optional<std::uint64_t> export_video_owner(std::string_view file_name) {
  if (!file_name.starts_with(kExportVideoPrefix)) return std::nullopt;
  file_name.remove_prefix(kExportVideoPrefix.size());
  std::uint64_t pid = 0;
  const char* last = file_name.data() + file_name.size();
  const auto [end, error] = std::from_chars(file_name.data(), last, pid);
  // No digits or a number above 64 bits sets the error. The end test has to come before *end is
  // read, since the view may stop right after the digits.
  if (error != std::errc() || end == last || *end != '-') return std::nullopt;
  return pid;
}

// The pid comes directly after the prefix, where export_video_owner expects it. The stem comes
// last because it may hold dashes and dots of its own.
std::filesystem::path mux_temp_video_path(const std::filesystem::path& temp_dir, const std::filesystem::path& output,
                                          const ExportConfig& config, std::uint64_t pid, std::uint64_t run_number) {
  return temp_dir / (std::string(kExportVideoPrefix) + std::to_string(pid) + "-" + std::to_string(run_number) + "-" +
                     output_stem(output) + "." + std::string(format_extension(config.format)));
}

// The switch has no default, so a compiler can warn when a new format is not handled. The return
// after it serves values outside the enum.
std::string audio_encoder_for(ExportFormat format) {
  switch (format) {
    case ExportFormat::Webm: return "libopus";
    case ExportFormat::Gif: return "copy";
    case ExportFormat::Mp4:
    case ExportFormat::M4a:
    case ExportFormat::Mov: return "aac";
  }
  return "aac";
}

// Input 0 is the video and input 1 the audio, and the two maps take one stream from each, so the
// order of the -i pairs matters. The picture is copied, not encoded again. Without an audio
// encoder the sound is copied too.
std::vector<std::string> build_mux_args(const std::string& video_path, const std::string& audio_path,
                                        const std::string& output_path,
                                        const std::optional<std::string>& audio_encoder) {
  return {"ffmpeg", "-y",    "-i",   video_path, "-i",   process::file_input_word(audio_path), "-map",     "0:v:0",
          "-map",   "1:a:0", "-c:v", "copy",     "-c:a", audio_encoder.value_or("copy"),       output_path};
}

}  // namespace zelvane::export_pipeline

#include <algorithm>

#include "zelvane/base/check.h"
#include "zelvane/export_pipeline/encoder_args.h"

namespace zelvane::export_pipeline {

// The mux command reads encode_target and writes final_file, so it can run only after the video
// command has ended. Without audio the two paths are the same and mux keeps its default.
ExportCommands plan_export_commands(const ExportConfig& config, const std::filesystem::path& output,
                                    const std::filesystem::path& temp_dir, std::uint64_t pid,
                                    std::uint64_t run_number) {
  ExportCommands commands;
  commands.final_file = hidden_output_path(output, config, pid, run_number);
  commands.encode_target =
      config.has_audio_to_mux() ? mux_temp_video_path(temp_dir, output, config, pid, run_number) : commands.final_file;
  commands.video = video_encoder_command(config, process::path_text(commands.encode_target));
  if (config.has_audio_to_mux()) {
    // The dereference relies on has_audio_to_mux() being true only when a path is set.
    commands.mux = build_mux_args(process::path_text(commands.encode_target), *config.audio_wav_path,
                                  process::path_text(commands.final_file), audio_encoder_for(config.format));
  }
  return commands;
}

// Gives the length of the frames in seconds with six decimals, rounded up so that it is never
// shorter than the video. One frame at 30/1 is (1000000 + 29) / 30 = 33334 microseconds, so
// "0.033334". A rate with a zero in it counts as 30 fps.
std::string video_length_text(const ExportConfig& config, std::uint64_t frames) {
  const bool rate = config.fps.numerator != 0 && config.fps.denominator != 0;
  const unsigned __int128 num = rate ? config.fps.numerator : 30, den = rate ? config.fps.denominator : 1;
  // The multiplication comes before the division to keep the fraction exact, and 128 bits keep a
  // large frame count from overflowing.
  const unsigned __int128 micros = (static_cast<unsigned __int128>(frames) * den * 1'000'000 + num - 1) / num;
  const std::string fraction = std::to_string(static_cast<std::uint64_t>(micros % 1'000'000));
  // The zeros in front hold the fraction at six digits: 33334 has five, so one is added. Without
  // them it would read as 0.33334.
  return std::to_string(static_cast<std::uint64_t>(micros / 1'000'000)) + "." + std::string(6 - fraction.size(), '0') +
         fraction;
}

// Lets one ffmpeg process encode the piped frames and the sound together, so mux is not filled in.
// The frames stay input 0 and the audio becomes input 1, as the maps require.
ExportCommands plan_single_pass_export_commands(const ExportConfig& config, const std::filesystem::path& output,
                                                std::uint64_t pid, std::uint64_t run_number, bool planar_input,
                                                std::optional<std::uint64_t> frame_count) {
  ExportCommands commands;
  commands.final_file = hidden_output_path(output, config, pid, run_number);
  commands.encode_target = commands.final_file;
  commands.video = video_encoder_command(config, process::path_text(commands.final_file), planar_input);
  if (!config.has_audio_to_mux()) return commands;
  auto& args = commands.video;
  const auto pipe = std::find(args.begin(), args.end(), "pipe:0");
  ZELVANE_CHECK(pipe != args.end());
  std::vector<std::string> audio = {"-i", process::file_input_word(*config.audio_wav_path)};
  // ffmpeg applies -t to the input that follows it, so it must stand before the audio's -i. It
  // stops the sound at the length of the video; without a frame count the audio is read in full.
  if (frame_count) audio.insert(audio.begin(), {"-t", video_length_text(config, *frame_count)});
  // This insert may move the vector's storage, so pipe must not be used after it.
  args.insert(pipe + 1, audio.begin(), audio.end());
  // The output path is the last argument, and options have to stand before it to apply to that
  // output.
  args.insert(args.end() - 1, {"-map", "0:v:0", "-map", "1:a:0", "-c:a", audio_encoder_for(config.format)});
  return commands;
}

}  // namespace zelvane::export_pipeline
