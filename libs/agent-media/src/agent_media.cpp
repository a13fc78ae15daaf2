/*
 * Runs ffmpeg commands that passed the guard, and writes and reads media files in the agent temp
 * folder. The three entry points share nothing in memory, only that folder on disk: running and
 * writing create it when they need it, reading just asks for its path. Failures travel as text in
 * std::expected, and a step that fails ends the call. The helpers at the top handle the raw file
 * write, the containment test and the choice of characters for extensions.
 */
#include "zelvane/agent_media/agent_media.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/media_decode/ffmpeg_guard.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::agent_media {
namespace {

namespace fs = std::filesystem;
namespace md = zelvane::media_decode;

// Accepts more than ASCII: the Alphabetic property, plus decimal, letter and other numbers, so a
// superscript two (U+00B2) passes while "." and "/" do not.
bool is_alphanumeric(char32_t c) {
  const auto scalar = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(scalar);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Creates or truncates without following a link at the last component.
std::expected<void, std::string> write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // Mode 0600 lets only the owner read a new file, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile, such as ffmpeg.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(base::errno_text(errno));
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from done. With an empty span it
  // never runs and the file is left empty.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      // Saved first, because close can overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(base::errno_text(error));
    }
    done += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return std::unexpected(base::errno_text(errno));
  return {};
}

// Compares whole components, so /tmp/ab does not lie under /tmp/a although the text starts alike.
// The root itself counts as inside. Neither links nor ".." are resolved here, so callers pass
// canonical paths.
bool lies_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

}  // namespace

// Keeps case and drops separators, so the result cannot add a folder to a file name: ".MP4" gives
// "MP4" and "../x" gives "x".
std::string clean_media_extension(std::string_view ext) {
  std::string out;
  for (std::size_t at = 0; at < ext.size();) {
    const auto scalar = base::decode_utf8(ext, at);
    // Length 0 marks a byte that does not decode; stepping over that single byte keeps the loop
    // moving.
    if (scalar.length == 0) {
      ++at;
      continue;
    }
    if (is_alphanumeric(scalar.value)) out.append(ext.substr(at, scalar.length));
    at += scalar.length;
  }
  return out.empty() ? std::string("mp4") : out;
}

std::string_view temp_media_content_type(std::string_view path) {
  if (path.ends_with(".mp3")) return "audio/mpeg";
  if (path.ends_with(".wav")) return "audio/wav";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".jpg") || path.ends_with(".jpeg")) return "image/jpeg";
  return "video/mp4";
}

std::expected<FfmpegRun, std::string> run_guarded_ffmpeg(const std::string& command,
                                                         const std::optional<std::string>& working_dir,
                                                         const std::optional<fs::path>& app_data_dir) {
  auto agent_temp = process::agent_temp_path();
  if (!agent_temp) return std::unexpected(std::move(agent_temp).error());
  const auto roots = md::ffmpeg_allowed_roots(*agent_temp, app_data_dir);
  auto guarded = md::guard_ffmpeg_command(command, working_dir, *agent_temp, roots);
  if (!guarded) return std::unexpected(std::move(guarded).error());

  // The folder has to exist before the process starts in it; a working directory chosen by the
  // command is not created here.
  if (guarded->working_dir_is_agent_temp) {
    if (auto made = process::ensure_agent_temp_dir(); !made)
      return std::unexpected("Failed to run ffmpeg: " + made.error());
  }
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = std::move(guarded->args);
  request.working_dir = guarded->working_dir;
  auto run = process::run_and_capture(std::move(request));
  if (!run) return std::unexpected("Failed to run ffmpeg: " + run.error());
  // A non-zero exit is still a result, with success false and both outputs; only a run that could
  // not be carried out becomes an error.
  return FfmpegRun{run->status.success(), base::lossy_utf8(run->out, base::Utf8Replacement::each_byte),
                   base::lossy_utf8(run->err, base::Utf8Replacement::each_byte), run->status.shell_code()};
}

std::expected<fs::path, std::string> write_temp_media(std::span<const std::uint8_t> bytes, std::string_view ext) {
  auto folder = process::ensure_agent_temp_dir();
  if (!folder) return std::unexpected(std::move(folder).error());
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 counts as 0, which keeps a minus sign out of the name.
  const fs::path path = *folder / ("media_" + std::to_string(nanos < 0 ? 0 : nanos) + "." + clean_media_extension(ext));
  if (auto written = write_whole_file(path, bytes); !written) return std::unexpected(std::move(written).error());
  return path;
}

std::expected<TempMediaFile, std::string> read_temp_media(const std::string& path) {
  auto folder = process::agent_temp_path();
  if (!folder) return std::unexpected(std::move(folder).error());
  std::error_code ec;
  // The media path is compared after its links are resolved, so the folder needs the same
  // treatment; otherwise a cache directory reached through a link would reject its own files. If
  // this fails, the path stays as it was.
  if (fs::path canonical = fs::canonical(*folder, ec); !ec) *folder = std::move(canonical);

  const fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec || !lies_under(canonical, *folder)) return std::unexpected(std::string("Invalid temp media path"));
  // Opens the resolved path that was just checked, whereas the type below comes from the path as
  // given: a link a.mp3 to b.wav in the folder answers audio/mpeg.
  auto bytes = base::read_whole_file(canonical);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return TempMediaFile{std::move(*bytes), std::string(temp_media_content_type(path))};
}

}  // namespace zelvane::agent_media
