/*
 * Connects the agent's media commands to the agent_media library: running ffmpeg, storing bytes in
 * a temporary file and reading such a file back. Each command reads its arguments, stops at the
 * first one that fails, calls the library once and turns the result into JSON. The tables and the
 * codec above the commands fix the key names on both sides.
 */
#include "zelvane/desktop/agent/agent_media_commands.h"

#include <optional>
#include <utility>

#include "zelvane/agent_media/agent_media.h"
#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/base64.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/process/path_text.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using agent_media::FfmpegRun;

// The argument of execute_ffmpeg. A payload without working_dir is accepted and passes an empty
// optional on to the run.
struct FfmpegPayload {
  std::string command;
  std::optional<std::string> working_dir;
};

constexpr project_model::Field<FfmpegPayload> kFfmpegPayloadFields[] = {
    project_model::field<&FfmpegPayload::command>("command", project_model::Presence::Required),
    project_model::field<&FfmpegPayload::working_dir>("working_dir", project_model::Presence::Optional),
};
constexpr project_model::RecordDesc<FfmpegPayload> kFfmpegPayloadDesc{"FfmpegPayload", kFfmpegPayloadFields};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
// codec_arg finds the payload's reader through this codec; the answer records below need none,
// since record_answer is given their descriptors directly.
ZELVANE_RECORD_CODEC(desktop::FfmpegPayload, desktop::kFfmpegPayloadDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// The answer of read_temp_media.
struct TempMedia {
  std::string data;  // base64
  std::string content_type;
};

using project_model::field;
constexpr auto kAnswerField = project_model::Presence::Required;
// The members end in _text because stdout and stderr are macros of the C library; the JSON keys
// keep the plain names.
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

}  // namespace

CommandAnswer execute_ffmpeg(CommandContext& context) {
  auto payload = codec_arg<FfmpegPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  std::optional<fs::path> app_data;
  // A data folder that cannot be resolved does not reject the command: the cause is dropped and
  // app_data stays empty, which run_guarded_ffmpeg receives as it is.
  if (auto data = app_folders::app_data_dir(app_folders::process_environment())) app_data = std::move(*data);
  auto run = agent_media::run_guarded_ffmpeg(payload->command, payload->working_dir, app_data);
  if (!run) return CommandAnswer::rejected(std::move(run).error());
  // The success flag is not examined here, so the interface has to look at success and exit_code
  // itself.
  return record_answer(kFfmpegRunDesc, *run);
}

// The bytes are read before the extension, so when both are faulty the message about the bytes is
// the one returned. The answer is the path as a JSON string.
CommandAnswer write_temp_media(CommandContext& context) {
  auto bytes = context.bytes_arg("bytes");
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());
  auto ext = codec_arg<std::string>(context, "ext");
  if (!ext) return CommandAnswer::rejected(std::move(ext).error());
  auto path = agent_media::write_temp_media(*bytes, *ext);
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  return CommandAnswer::json(value_text(process::path_text(*path)));
}

CommandAnswer read_temp_media(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  auto file = agent_media::read_temp_media(*path);
  if (!file) return CommandAnswer::rejected(std::move(file).error());
  // JSON strings cannot carry raw bytes, hence base64, which makes 4 characters of every 3 bytes.
  // The cast only views the file's chars as the unsigned bytes the encoder takes.
  return record_answer(
      kTempMediaDesc, TempMedia{base::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file->bytes.data()),
                                                              file->bytes.size())),
                                std::move(file->content_type)});
}

}  // namespace zelvane::desktop
