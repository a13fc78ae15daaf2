#pragma once
// The routed commands whose bodies belong to the shell itself.
//
//   editor_preflight_before_execute  {args: EditorPreflightArgs} -> {"ok":true} |
//       {"ok":false,"message":TEXT}; EditorPreflightArgs is {readiness,
//       actionType} or [readiness, actionType]; readiness has snake_case keys.
//   get_local_inference_settings     (state) -> {"default_tts_provider", "local_image_gen_enabled",
//       "local_tts_enabled", "prefer_on_device_ai"}, never the keys; asynchronous.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer editor_preflight_before_execute(CommandContext& context);
CommandAnswer get_local_inference_settings(CommandContext& context);

}  // namespace zelvane::desktop
