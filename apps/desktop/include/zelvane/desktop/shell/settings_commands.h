#pragma once
// The setters of the on-device AI and narration settings (get_local_inference_settings,
// which reads them, is in shell_commands.h). All asynchronous; each takes the state.
//
//   set_local_tts             {enabled: boolean} -> null; "[quorval] Local TTS set to: B"
//   set_local_image_gen       {enabled: boolean} -> null; "[quorval] Local image gen set to: B"
//   set_prefer_on_device_ai   {enabled: boolean} -> null; "[quorval] Prefer on-device AI set to: B"
//   set_default_tts_provider  {provider: text}   -> null; no line
//
// Each change goes through change_live_config (app_state.h): config.json
// ends with the newest configuration, and a failed save answers its message
// ("Failed to create config dir: ...", "Failed to serialize config: ...",
// "Failed to write config: ...") with the new value kept in memory. A line is
// printed on standard output only after a successful save. Setting a flag to
// the value it has still saves and prints.
//
// The provider is trimmed of Unicode white space and fully lower-cased; other
// than "local", "elevenlabs", "inworld" or "fal" it is refused with "Invalid
// TTS provider: " + the argument as received + ". Must be one of: local,
// elevenlabs, inworld, fal", before anything is locked, changed or written.
//
// Thread-safe.

#include <expected>
#include <string>
#include <string_view>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

// The provider word the settings keep for `received`, or the refusal.
[[nodiscard]] std::expected<std::string, std::string> normalized_tts_provider(std::string_view received);

CommandAnswer set_local_tts(CommandContext& context);
CommandAnswer set_local_image_gen(CommandContext& context);
CommandAnswer set_prefer_on_device_ai(CommandContext& context);
CommandAnswer set_default_tts_provider(CommandContext& context);

}  // namespace zelvane::desktop
