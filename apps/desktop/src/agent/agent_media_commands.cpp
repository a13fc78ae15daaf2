#include "zelvane/desktop/agent/agent_media_commands.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "zelvane/base/base64.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_folders.h"
#include "zelvane/media_decode/ffmpeg_guard.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/process/tool_location.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace md = zelvane::media_decode;

struct FfmpegPayload {
  std::string command;
  std::optional<std::string> working_dir;
};

constexpr project_model::Field<FfmpegPayload> kFfmpegPayloadFields[] = {
    project_model::field<&FfmpegPayload::command>("command", project_model::Presence::Required),
    project_model::field<&FfmpegPayload::working_dir>("working_dir", project_model::Presence::Optional),
};
constexpr project_model::RecordDesc<FfmpegPayload> kFfmpegPayloadDesc{"FfmpegPayload", kFfmpegPayloadFields};
using FfmpegPayloadCodec = project_model::RecordCodec<FfmpegPayload, kFfmpegPayloadDesc>;

bool is_alphanumeric(char32_t c) {
  const auto scalar = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(scalar);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The answers of execute_ffmpeg and read_temp_media.
struct FfmpegRun {
  bool success = false;
  std::string stdout_text;
  std::string stderr_text;
  std::int64_t exit_code = 0;
};

struct TempMedia {
  std::string data;  // base64
  std::string content_type;
};

using project_model::field;
constexpr auto kAnswerField = project_model::Presence::Required;
constexpr project_model::Field<FfmpegRun> kFfmpegRunFields[] = {
    field<&FfmpegRun::success>("success", kAnswerField),
    field<&FfmpegRun::stdout_text>("stdout", kAnswerField),
    field<&FfmpegRun::stderr_text>("stderr", kAnswerField),
    field<&FfmpegRun::exit_code>("exit_code", kAnswerField),
};
constexpr project_model::RecordDesc<FfmpegRun> kFfmpegRunDesc{"FfmpegRun", kFfmpegRunFields};

constexpr project_model::Field<TempMedia> kTempMediaFields[] = {
    field<&TempMedia::data>("data", kAnswerField),
    field<&TempMedia::content_type>("content_type", kAnswerField),
};
constexpr project_model::RecordDesc<TempMedia> kTempMediaDesc{"TempMedia", kTempMediaFields};

// Creates or truncates without following a link at the last component.
std::expected<void, std::string> write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(base::errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(base::errno_text(error));
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) return std::unexpected(base::errno_text(errno));
  return {};
}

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

std::string clean_media_extension(std::string_view ext) {
  std::string out;
  for (std::size_t at = 0; at < ext.size();) {
    const auto scalar = base::decode_utf8(ext, at);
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

CommandAnswer execute_ffmpeg(CommandContext& context) {
  auto payload = context.record_arg<FfmpegPayload, FfmpegPayloadCodec>("payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto agent_temp = process::agent_temp_path();
  if (!agent_temp) return CommandAnswer::rejected(std::move(agent_temp).error());
  std::optional<fs::path> app_data;
  if (auto data = app_data_dir(process_environment())) app_data = std::move(*data);
  const auto roots = md::ffmpeg_allowed_roots(*agent_temp, app_data);

  auto guarded = md::guard_ffmpeg_command(payload->command, payload->working_dir, *agent_temp, roots);
  if (!guarded) return CommandAnswer::rejected(std::move(guarded).error());

  if (guarded->working_dir_is_agent_temp) {
    if (auto made = process::ensure_agent_temp_dir(); !made) {
      return CommandAnswer::rejected("Failed to run ffmpeg: " + made.error());
    }
  }
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = std::move(guarded->args);
  request.working_dir = guarded->working_dir;
  auto run = process::run_and_capture(std::move(request));
  if (!run) return CommandAnswer::rejected("Failed to run ffmpeg: " + run.error());

  return record_answer(
      kFfmpegRunDesc,
      FfmpegRun{run->status.success(), base::lossy_utf8(run->out, base::Utf8Replacement::each_byte),
                base::lossy_utf8(run->err, base::Utf8Replacement::each_byte), run->status.shell_code()});
}

CommandAnswer write_temp_media(CommandContext& context) {
  auto bytes = context.bytes_arg("bytes");
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());
  auto ext = codec_arg<std::string>(context, "ext");
  if (!ext) return CommandAnswer::rejected(std::move(ext).error());

  auto folder = process::ensure_agent_temp_dir();
  if (!folder) return CommandAnswer::rejected(std::move(folder).error());
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const fs::path path =
      *folder / ("media_" + std::to_string(nanos < 0 ? 0 : nanos) + "." + clean_media_extension(*ext));
  if (auto written = write_whole_file(path, *bytes); !written) return CommandAnswer::rejected(written.error());
  return CommandAnswer::json(value_text(process::path_text(path)));
}

CommandAnswer read_temp_media(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  auto folder = process::agent_temp_path();
  if (!folder) return CommandAnswer::rejected(std::move(folder).error());
  std::error_code ec;
  if (fs::path canonical = fs::canonical(*folder, ec); !ec) *folder = std::move(canonical);

  const fs::path canonical = fs::canonical(fs::path(*path), ec);
  if (ec || !lies_under(canonical, *folder)) return CommandAnswer::rejected("Invalid temp media path");
  auto bytes = base::read_whole_file(canonical);
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());

  return record_answer(
      kTempMediaDesc,
      TempMedia{base::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())),
                std::string(temp_media_content_type(*path))});
}

}  // namespace zelvane::desktop
