#pragma once
// The frame renderer: one frame of a scene drawn on the GPU, for the preview
// and for export.
//
// Vocabulary
// - FrameRenderer: one GL context (GpuContext) with its Compositor, the texture
//   signature section of the texture cache (texture_cache.h) and the pixel
//   sources of the layer kinds (LayerSources). Owned by whoever renders with
//   it: the preview's RenderState or one export job.
// - The road of a frame: the scene's FramePlan (frame_plan.h: the RenderPlan
//   of render-resolve with its evaluators), built once per project snapshot,
//   is walked at the instant (frame_walk.h), which produces every layer's
//   texture through the texture cache and gives the CompositorFrame; the
//   preview hashes it (plan_hash.h) and composites and reads back
//   (frame_background.h) only when the hash changed or pixels are forced;
//   export always composites.
// - RenderState: the preview renderer, the frame plan of the last project
//   snapshot and scene it rendered, and the memory of its last answer, in
//   AppState behind the render state lock ("render state lock poisoned"),
//   absent until render_init succeeds, then kept for the process.
//
// Threads: a renderer's GL context is current on one thread at a time. The
// preview's is made current under the render state lock on the blocking-pool
// thread that renders and released before the lock is; an export job's stays
// current on the job's thread that created it. Frames of different renderers
// run in parallel and share only the process-wide caches.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/compositor/compositor.h"
#include "zelvane/desktop/preview_cache.h"
#include "zelvane/desktop/render/frame_plan.h"
#include "zelvane/gpu/gpu_context.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/records.h"

namespace zelvane::desktop {
struct AppState;
}

namespace zelvane::desktop::render {

using project_model::Ticks;

// Pixels handed to the texture cache: RGBA8, rows top first, width x height x 4
// bytes, shared and read-only.
struct SourceImage {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where each layer kind's pixels come from; one call per kind. Straight alpha
// from the image and video decoders, premultiplied from the text and HTML/CSS
// rasterisers (the cache converts those on upload).
struct LayerSources {
  // A signature that changes with the file's path, modification time and size;
  // none for a missing file or one that is not a regular file.
  std::function<std::optional<std::uint64_t>(std::string_view path)> file_signature;
  // "failed to load image PATH: CAUSE" on failure.
  std::function<std::expected<SourceImage, std::string>(std::string_view path, std::uint64_t signature)> decode_image;
  // The decoder's own message on failure; the walk adds its prefix.
  std::function<std::expected<SourceImage, std::string>(std::string_view path, double seconds)> decode_video_frame;
  // None when there is nothing to draw.
  std::function<std::optional<SourceImage>(const project_model::ParamMap& params, std::uint32_t frame_height)>
      render_text;
  std::function<SourceImage(std::string_view html, std::string_view css)> render_htmlcss;
};

// The sources this program renders with.
[[nodiscard]] LayerSources default_layer_sources();

struct FrameRenderer {
  FrameRenderer(gpu::GpuContext context, compositor::Compositor compositor_in);
  FrameRenderer(FrameRenderer&&) noexcept = default;
  FrameRenderer& operator=(FrameRenderer&&) noexcept = default;

  gpu::GpuContext gpu;
  compositor::Compositor compositor;
  std::uint64_t section;  // this renderer's section of the texture signature table
  LayerSources sources = default_layer_sources();
};

// A GL context (current on the calling thread) and its compositor, or "failed
// to initialize GPU: " and the cause.
[[nodiscard]] std::expected<FrameRenderer, std::string> create_frame_renderer();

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
  Ticks time = 0;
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
  FramePlan plan;
};

struct RenderState {
  explicit RenderState(FrameRenderer r) : renderer(std::move(r)) {}
  FrameRenderer renderer;
  std::optional<KeptFramePlan> kept_plan;
  std::optional<std::uint64_t> last_hash;
  std::optional<PreviewKey> last_key;  // only when the last request gave both revisions
  std::uint32_t last_width = 0;
  std::uint32_t last_height = 0;
  bool settled = false;              // the last two rendered frames had the same hash
  std::vector<std::uint8_t> pixels;  // readback buffer, reused from frame to frame
};

inline constexpr std::string_view kRenderNotInitialized = "render not initialized — call render_init first";

struct PreviewFrame {
  bool has_pixels = false;  // the pixels were read into the caller's buffer
  std::uint64_t hash = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Walks and hashes the plan's scene at `time`; composites and reads back into
// `pixels` (exactly width x height x 4 bytes) only when `force_pixels`, when
// there is no previous hash or when it differs. The renderer's context must be
// current on the calling thread.
[[nodiscard]] std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const FramePlan& plan, Ticks time, const MediaPathMap& media_paths,
    std::optional<std::uint64_t> previous_hash, bool force_pixels, std::vector<std::uint8_t>& pixels);
// The same with a plan built for this frame alone.
[[nodiscard]] std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const MediaPathMap& media_paths, std::optional<std::uint64_t> previous_hash,
    bool force_pixels, std::vector<std::uint8_t>& pixels);

// Always composites and reads back into `pixels`; answers the frame's size
// (`size`, when given, else the plan's canvas with 0 taken as 1).
[[nodiscard]] std::expected<OutputSize, std::string> render_export_frame(FrameRenderer& renderer, const FramePlan& plan,
                                                                         Ticks time, const MediaPathMap& media_paths,
                                                                         std::optional<OutputSize> size,
                                                                         std::vector<std::uint8_t>& pixels);
// The same with a plan built for this frame alone.
[[nodiscard]] std::expected<OutputSize, std::string> render_export_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const MediaPathMap& media_paths, std::optional<OutputSize> size,
    std::vector<std::uint8_t>& pixels);

// The arguments of "render_frame".
struct RenderFrameArgs {
  Ticks media_time_ticks = 0;
  std::optional<project_model::JsonValue> project;
  std::optional<std::string> project_id;
  std::optional<std::uint64_t> project_revision;
  std::optional<MediaPathMap> media_paths;
  std::optional<std::uint64_t> media_paths_revision;
  bool force_pixels = false;
};

inline constexpr std::size_t kPreviewHeaderBytes = 20;

// The preview reply: width, height, plan hash, pixel byte count N (all
// little-endian), then N bytes of RGBA8; one allocation of N + 20 bytes.
[[nodiscard]] std::vector<std::uint8_t> preview_reply(const PreviewFrame& frame, std::span<const std::uint8_t> pixels);

// The body of "render_frame" on the blocking pool: resolves the project and
// media paths through the preview cache, then renders under the render state
// lock through the kept frame plan, rebuilt when the project snapshot or the
// scene changes. The fast path answers a settled repeat without rendering: the
// same instant and revisions resolved to the very snapshots the last frame was
// drawn from, so a project or media paths resent under the same revisions are
// drawn.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> render_frame_blocking(AppState& state,
                                                                                          RenderFrameArgs args);

// The body of "render_init": builds the preview renderer once; a second call
// changes nothing. The lock is not held while the GPU is set up.
[[nodiscard]] std::expected<void, std::string> init_render_state(AppState& state);

}  // namespace zelvane::desktop::render
