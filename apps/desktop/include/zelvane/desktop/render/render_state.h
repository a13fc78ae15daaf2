#pragma once
// The preview's renderer and its memory, behind the application's commands
// "render_init" and "render_frame" (render_commands.h).
//
// - RenderState: the preview renderer (a frame_render::FrameRenderer), the
//   frame plan of the last project snapshot and scene it rendered, and the
//   memory of its last answer, in AppState behind the render state lock
//   ("render state lock poisoned"), absent until render_init succeeds, then
//   kept for the process.
//
// Threads: the preview renderer's GL context is made current under the render
// state lock on the blocking-pool thread that renders and released before the
// lock is.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/render/preview_cache.h"
#include "zelvane/desktop/render/preview_document.h"
#include "zelvane/frame_render/frame_plan.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
struct AppState;

// What a preview frame was drawn from: the project snapshot (the document as
// sent and the record read from it) and the media-paths snapshot. Snapshots
// are immutable and a resent project or map is a new one, so the same
// snapshots hold the same content: every member the plan and the walk read,
// whatever they read, with nothing listed by hand. Held, not borrowed, so that
// an address is never taken for a later snapshot.
struct PreviewSnapshots {
  ProjectJson document;
  ProjectRecord project;
  MediaPathsSnapshot media_paths;
  friend bool operator==(const PreviewSnapshots&, const PreviewSnapshots&) = default;  // by identity
};

struct PreviewKey {
  project_model::Ticks time = 0;
  std::uint64_t project_revision = 0;
  std::uint64_t media_paths_revision = 0;
  PreviewSnapshots drawn_from;  // so another project or a resent one is never answered from it
  friend bool operator==(const PreviewKey&, const PreviewKey&) = default;
};

// A frame plan with the snapshots it points into, kept for as long as requests
// resolve to the same project snapshot and scene: a resent project is a new
// snapshot, so an entry never answers for a project it was not built from.
struct KeptFramePlan {
  ProjectRecord record;
  ProjectJson document;
  std::string scene_id;
  frame_render::FramePlan plan;
};

struct RenderState {
  explicit RenderState(frame_render::FrameRenderer r) : renderer(std::move(r)) {}
  frame_render::FrameRenderer renderer;
  std::optional<KeptFramePlan> kept_plan;
  std::optional<std::uint64_t> last_hash;
  std::optional<PreviewKey> last_key;  // only when the last request gave both revisions
  std::uint32_t last_width = 0;
  std::uint32_t last_height = 0;
  std::optional<frame_render::OutputSize> last_view;  // the view size the last frame was read back at
  bool settled = false;                               // the last two rendered frames had the same hash
  std::vector<std::uint8_t> pixels;                   // readback buffer, reused from frame to frame
};

inline constexpr std::string_view kRenderNotInitialized = "render not initialized — call render_init first";

// The arguments of "render_frame": the preview document's six fields
// (preview_document.h), then its own. `width` and `height`, given together,
// are the size of the viewer the frame is for: the frame is composited at the
// canvas size and answered scaled to it (frame_renderer.h).
struct RenderFrameArgs : PreviewDocumentArgs {
  bool force_pixels = false;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

inline constexpr std::string_view kViewSizeHalfGiven = "render_frame takes width and height together";
inline constexpr std::string_view kViewSizeZero = "render_frame width and height must be at least 1";

inline constexpr std::size_t kPreviewHeaderBytes = 20;

// The preview reply: width, height, plan hash, pixel byte count N (all
// little-endian), then N bytes of RGBA8; one allocation of N + 20 bytes.
[[nodiscard]] std::vector<std::uint8_t> preview_reply(const frame_render::PreviewFrame& frame,
                                                      std::span<const std::uint8_t> pixels);

// The body of "render_frame" on the blocking pool: resolves the project and
// media paths through the preview cache, then renders under the render state
// lock through the kept frame plan, rebuilt when the project snapshot or the
// scene changes. The fast path answers a settled repeat without rendering: the
// same instant and revisions resolved to the very snapshots the last frame was
// drawn from, so a project or media paths resent under the same revisions are
// drawn. A view size other than the last frame's sends pixels; one side
// alone, or a side of 0, is refused (kViewSizeHalfGiven, kViewSizeZero)
// before anything is resolved.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> render_frame_blocking(AppState& state,
                                                                                          RenderFrameArgs args);

// The body of "render_init": builds the preview renderer once; a second call
// changes nothing. The lock is not held while the GPU is set up.
[[nodiscard]] std::expected<void, std::string> init_render_state(AppState& state);

}  // namespace zelvane::desktop
