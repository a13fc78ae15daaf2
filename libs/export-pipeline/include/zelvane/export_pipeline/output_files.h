#pragma once
// Where an export writes, and the argument list of the audio mux pass.
//
// The user's file is never written in place: the final file (of the encoder,
// or of the mux when audio is muxed) is a hidden sibling in the output's
// folder, "." + file name + ".partial-" + pid + "-" + run number + "." +
// extension, renamed over the output once everything succeeded and deleted on
// failure or cancel, so a failed re-export leaves the earlier file untouched.
// With audio to mux the encoder first writes
// "zelvane-export-video-" + pid + "-" + run number + "-" + stem + "." + ext
// in the private temporary folder. The run number is unique within the
// process (next_export_run_number), so concurrent exports never share a file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/export_pipeline/export_config.h"

namespace zelvane::export_pipeline {

// 1, 2, 3, ... within the process; any thread.
[[nodiscard]] std::uint64_t next_export_run_number();

// The output's file name up to its last dot (a leading dot alone does not
// count); "export" without a file name or when it is not valid UTF-8.
[[nodiscard]] std::string output_stem(const std::filesystem::path& output);

// The hidden sibling that stands for the output while the export runs.
[[nodiscard]] std::filesystem::path hidden_output_path(const std::filesystem::path& output, const ExportConfig& config,
                                                       std::uint64_t pid, std::uint64_t run_number);

// Creates the hidden sibling as an empty file (mode 0666 less the umask; a
// file of that name is emptied, a link of that name refused), which shows
// before anything is rendered that the output's folder exists and takes new
// files. The caller removes it when the export does not finish. Fails with
// "io error: cannot write to the output folder " + folder + ": " + reason.
[[nodiscard]] std::expected<void, ExportError> reserve_hidden_output(const std::filesystem::path& hidden);

// The process id that an encoder's temporary video names: the digits after
// "zelvane-export-video-" up to the next "-"; none for any other file name.
[[nodiscard]] std::optional<std::uint64_t> export_video_owner(std::string_view file_name);

// The encoder's temporary video in `temp_dir`.
[[nodiscard]] std::filesystem::path mux_temp_video_path(const std::filesystem::path& temp_dir,
                                                        const std::filesystem::path& output, const ExportConfig& config,
                                                        std::uint64_t pid, std::uint64_t run_number);

// "-c:a" of the format: aac, libopus (webm), copy (gif).
[[nodiscard]] std::string audio_encoder_for(ExportFormat format);

// "ffmpeg" "-y" "-i" video "-i" file:audio "-map" "0:v:0" "-map" "1:a:0" "-c:v"
// "copy" "-c:a" encoder output (15 elements); no encoder means "copy".
[[nodiscard]] std::vector<std::string> build_mux_args(const std::string& video_path, const std::string& audio_path,
                                                      const std::string& output_path,
                                                      const std::optional<std::string>& audio_encoder);

}  // namespace zelvane::export_pipeline

namespace zelvane::export_pipeline {

// The files and command lines of one export run.
struct ExportCommands {
  std::filesystem::path encode_target;          // what the encoder writes
  std::filesystem::path final_file;             // the hidden sibling renamed over the output at the end
  std::vector<std::string> video;               // encoder argv ("ffmpeg" first)
  std::optional<std::vector<std::string>> mux;  // mux argv when audio is muxed
};

// The encoder writes the hidden sibling directly, or, with audio to mux, the
// temporary video in `temp_dir`, which the mux copies into the hidden sibling.
[[nodiscard]] ExportCommands plan_export_commands(const ExportConfig& config, const std::filesystem::path& output,
                                                  const std::filesystem::path& temp_dir, std::uint64_t pid,
                                                  std::uint64_t run_number);

// The same in one pass: the encoder writes the hidden sibling and, with audio
// to mux, takes the audio file as its second input ("-i" file:audio after
// "-i" "pipe:0"; "-map" "0:v:0" "-map" "1:a:0" "-c:a" encoder before the
// target), so that no temporary video and no mux run are needed.
// With `planar_input` the encoder takes yuv420p frames (video_encoder_command).
// With `frame_count` (the frames the encoder will be given) the audio file is
// read for the video's length only ("-t" SECONDS before its "-i"), so that
// the output ends with its video when the audio is longer.
[[nodiscard]] ExportCommands plan_single_pass_export_commands(const ExportConfig& config,
                                                              const std::filesystem::path& output, std::uint64_t pid,
                                                              std::uint64_t run_number, bool planar_input = false,
                                                              std::optional<std::uint64_t> frame_count = std::nullopt);

// The seconds `frames` frames last at the config's rate (30 when it has a 0),
// to the microsecond, rounded up ("3.000000").
[[nodiscard]] std::string video_length_text(const ExportConfig& config, std::uint64_t frames);

}  // namespace zelvane::export_pipeline
