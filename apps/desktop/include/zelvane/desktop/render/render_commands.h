#pragma once
// The preview commands: "render_init" (asynchronous; answers null) and
// "render_frame" (asynchronous; reads "args" as RenderFrameArgs and renders on
// the runtime's blocking pool; answers the preview reply as raw bytes, or
// "render frame task failed: " and the runtime's description when the
// blocking task itself fails).

#include <expected>
#include <string>

#include "zelvane/desktop/render/render_state.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

// "args" read as RenderFrameArgs: an object of its keys or an array in the
// order mediaTimeTicks, project, projectId, projectRevision, mediaPaths,
// mediaPathsRevision, forcePixels; optional members may be null except
// forcePixels. Failures come wrapped by the frame ("invalid args `args` ...").
[[nodiscard]] std::expected<RenderFrameArgs, std::string> read_render_frame_args(const CommandContext& context);

CommandAnswer render_init(CommandContext& context);
CommandAnswer render_frame(CommandContext& context);

}  // namespace zelvane::desktop
