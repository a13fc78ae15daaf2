/*
 * Connects the render commands to the render state: one creates the renderer, the other draws a
 * frame and answers with raw bytes. A frame request is decoded on the calling thread, then drawn
 * on the blocking pool while the caller waits. Failures at any step come back as rejected answers.
 */
#include "zelvane/desktop/render/render_commands.h"

#include <stdexcept>

#include "zelvane/desktop/render/preview_document.h"
#include "zelvane/desktop/render/render_state.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/record_extension.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::Presence;
using project_model::RecordDesc;

// The shared preview document fields come in through the extension, so only the fields special to
// a frame request are listed here.
constexpr auto kRenderFrameFields = project_model::extended_fields<RenderFrameArgs, kPreviewDocumentFields>({
    field<&RenderFrameArgs::force_pixels>("forcePixels", Presence::Defaulted),
    field<&RenderFrameArgs::width>("width", Presence::Optional),
    field<&RenderFrameArgs::height>("height", Presence::Optional),
});
constexpr RecordDesc<RenderFrameArgs> kRenderFrameDesc{"RenderFrameArgs", kRenderFrameFields};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
ZELVANE_ARGS_CODEC(desktop::RenderFrameArgs, desktop::kRenderFrameDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {

std::expected<RenderFrameArgs, std::string> read_render_frame_args(const CommandContext& context) {
  return codec_arg<RenderFrameArgs>(context, "args");
}

CommandAnswer render_init(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto made = init_render_state(**state);
  if (!made) return CommandAnswer::rejected(std::move(made).error());
  return CommandAnswer::json("null");
}

CommandAnswer render_frame(CommandContext& context) {
  auto args = read_render_frame_args(context);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  // Starts as an empty error because the job fills it in. It is read only after the run itself has
  // been found good.
  std::expected<std::vector<std::uint8_t>, std::string> reply = std::unexpected(std::string());
  // Capturing by reference works because run_blocking does not return until the job has ended, so
  // args and reply outlive it.
  auto ran = context.runtime().run_blocking([&] {
    auto state = context.state();
    // The job returns nothing, so a missing state is thrown and comes out as the error of ran,
    // with the task prefix added below.
    if (!state) throw std::runtime_error(std::move(state).error());
    reply = render_frame_blocking(**state, std::move(*args));
  });
  if (!ran) return CommandAnswer::rejected("render frame task failed: " + ran.error());
  if (!reply) return CommandAnswer::rejected(std::move(reply).error());
  return CommandAnswer::raw(std::move(*reply));
}

}  // namespace zelvane::desktop
