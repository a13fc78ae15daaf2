#pragma once
// The assistant's media commands over zelvane/agent_media/agent_media.h: its
// ffmpeg command lines under the guard, and the media files it moves through
// the agent temp folder ($XDG_CACHE_HOME/com.zelvane.desktop/tmp/quorval-agent,
// see zelvane/process/temp_folder.h).
//
//   execute_ffmpeg    async; {payload: {command, working_dir?}} ->
//       {"success", "stdout", "stderr", "exit_code"}. Every word passes the
//       guard (zelvane/media_decode/ffmpeg_guard.h) before anything starts;
//       roots: the agent temp folder, the application data folder. No time
//       limit. exit_code is the exit code, or 128 + N for a death by signal N
//       (success false). "Failed to run ffmpeg: " + the system's reason when
//       ffmpeg cannot start or its folder cannot be made.
//   write_temp_media  sync; {bytes, ext} -> "PATH" of a new file
//       media_<ns since 1970>.<ext letters and digits, else mp4>, written
//       without following a link; failures are the system's reason alone.
//   read_temp_media   sync; {path} -> {"data": base64, "content_type"}; only
//       files that resolve inside the agent temp folder ("Invalid temp media
//       path" otherwise, also for a missing file); the type by the path's
//       ending: .mp3 .wav .png .jpg .jpeg, else video/mp4.
//
// A temp folder that is a link, not a folder or not the user's refuses every
// one of them with "temporary folder is not private: " + its path.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer execute_ffmpeg(CommandContext& context);
CommandAnswer write_temp_media(CommandContext& context);
CommandAnswer read_temp_media(CommandContext& context);

}  // namespace zelvane::desktop
