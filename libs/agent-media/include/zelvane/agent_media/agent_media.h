#pragma once
// The assistant's media: its ffmpeg command lines under the guard, and the
// media files it moves through the agent temp folder
// ($XDG_CACHE_HOME/com.zelvane.desktop/tmp/quorval-agent, see
// zelvane/process/temp_folder.h).
//
//   run_guarded_ffmpeg  every word passes the guard
//       (zelvane/media_decode/ffmpeg_guard.h) before anything starts; roots:
//       the agent temp folder and the application data folder when there is
//       one. No time limit. exit_code is the exit code, or 128 + N for a death
//       by signal N (success false); the outputs are UTF-8 with each bad byte
//       replaced. "Failed to run ffmpeg: " + the system's reason when ffmpeg
//       cannot start or its folder cannot be made.
//   write_temp_media    a new file media_<ns since 1970>.<clean extension>,
//       written without following a link; failures are the system's reason
//       alone.
//   read_temp_media     only files that resolve inside the agent temp folder
//       ("Invalid temp media path" otherwise, also for a missing file), with
//       their type by the path's ending.
//
// A temp folder that is a link, not a folder or not the user's refuses every
// one of them with "temporary folder is not private: " + its path.
//
// Any thread; each call blocks until its file or process is done.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::agent_media {

struct FfmpegRun {
  bool success = false;
  std::string stdout_text;
  std::string stderr_text;
  std::int64_t exit_code = 0;
};

[[nodiscard]] std::expected<FfmpegRun, std::string> run_guarded_ffmpeg(
    const std::string& command, const std::optional<std::string>& working_dir,
    const std::optional<std::filesystem::path>& app_data_dir);

// The new file's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_temp_media(std::span<const std::uint8_t> bytes,
                                                                                 std::string_view ext);

struct TempMediaFile {
  std::string bytes;
  std::string content_type;  // temp_media_content_type of the path as given
};

[[nodiscard]] std::expected<TempMediaFile, std::string> read_temp_media(const std::string& path);

// The extension's Unicode letters and digits in order; "mp4" when none.
[[nodiscard]] std::string clean_media_extension(std::string_view ext);
// "audio/mpeg", "audio/wav", "image/png", "image/jpeg" or "video/mp4" by the
// path text's ending (.mp3 .wav .png .jpg .jpeg, else), compared byte for byte.
[[nodiscard]] std::string_view temp_media_content_type(std::string_view path);

}  // namespace zelvane::agent_media
