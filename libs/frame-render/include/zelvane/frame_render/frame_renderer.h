#pragma once
// The frame renderer: one frame of a scene drawn on the GPU, for the preview
// and for export.
//
// Vocabulary
// - FrameRenderer: one GL context (GpuContext) with its Compositor, the texture
//   signature section of the texture cache (texture_cache.h) and the pixel
//   sources of the layer kinds (LayerSources). Owned by whoever renders with
//   it: the application's preview state or one export job.
// - The road of a frame: the scene's FramePlan (frame_plan.h: the RenderPlan
//   of render-resolve with its evaluators), built once per project snapshot,
//   is walked at the instant (frame_walk.h), which produces every layer's
//   texture through the texture cache and gives the CompositorFrame; the
//   preview hashes it (plan_hash.h) and composites and reads back
//   (frame_background.h) only when the hash changed or pixels are forced;
//   export always composites.
//
// Threads: a renderer's GL context is current on one thread at a time; its
// owner makes it current on the thread that renders. Frames of different
// renderers run in parallel and share only the process-wide caches.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/compositor/compositor.h"
#include "zelvane/frame_render/frame_plan.h"
#include "zelvane/gpu/gpu_context.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/media_paths.h"
#include "zelvane/project_model/records.h"

namespace zelvane::frame_render {

using project_model::Ticks;

// Pixels handed to the texture cache: RGBA8, rows top first, width x height x 4
// bytes, shared and read-only.
struct SourceImage {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;  // every alpha is known to be 255
  // The pixels are yuv420p planes (Y, then U and V at half width and
  // height), from decode_video_planes.
  bool planar = false;
};

struct VideoSize {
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
  // The size of every frame decode_video_frame gives for the file, without
  // decoding one; none when unknown. With it the walk decodes a video frame
  // only once it knows that no opaque layer above covers it. Optional.
  std::function<std::optional<VideoSize>(std::string_view path)> video_size;
  // Starts decoding the file at `seconds` (as planes with `planar`) ahead of
  // the first request there; errors are left for that request. Optional.
  std::function<void(std::string_view path, double seconds, bool planar)> prepare_video;
  // Whether the file's frames can be drawn as yuv420p planes, and those
  // frames (planar SourceImage). Optional: without them every frame is RGBA.
  std::function<bool(std::string_view path)> planar_video;
  std::function<std::expected<SourceImage, std::string>(std::string_view path, double seconds)> decode_video_planes;
  // None when there is nothing to draw.
  std::function<std::optional<SourceImage>(const project_model::ParamMap& params, std::uint32_t frame_height)>
      render_text;
  std::function<SourceImage(std::string_view html, std::string_view css)> render_htmlcss;
};

// The sources this program renders with.
[[nodiscard]] LayerSources default_layer_sources();

// Text rasters in straight alpha, shared by the renderers of one job (an
// export's lanes) so that each text is rasterised once: by whichever asks
// first, the others waiting for it. Keyed by the text texture's signature;
// holds the last few.
class SharedRasters {
 public:
  using Raster = std::optional<SourceImage>;  // none: nothing to draw

  // The raster under `signature`, made by `make` when nobody made it yet.
  [[nodiscard]] Raster get(std::uint64_t signature, const std::function<Raster()>& make);
  // The raster kept under `signature` as a host picture (compositor.h), made
  // once for every renderer; none when no raster is kept under it or it
  // draws nothing.
  [[nodiscard]] std::optional<compositor::HostPicture> host_picture(std::uint64_t signature);

 private:
  static constexpr std::size_t kKept = 8;
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::shared_future<Raster>>> entries_;
  std::deque<std::pair<std::uint64_t, std::shared_future<std::optional<compositor::HostPicture>>>> pictures_;
};

struct FrameRenderer {
  FrameRenderer(gpu::GpuContext context, compositor::Compositor compositor_in);
  FrameRenderer(FrameRenderer&&) noexcept = default;
  FrameRenderer& operator=(FrameRenderer&&) noexcept = default;

  gpu::GpuContext gpu;
  compositor::Compositor compositor;
  std::uint64_t section;  // this renderer's section of the texture signature table
  LayerSources sources = default_layer_sources();
  // The textures of uploaded pictures, reused by size once nothing else holds
  // them (texture_cache.h).
  std::vector<gpu::GpuTexture> upload_ring;
  // Shared with the job's other renderers; none: this renderer's own.
  std::shared_ptr<SharedRasters> shared_rasters;
  // Export frames as yuv420p planes (render_export_frame_planes): a frame
  // whose layers allow it decodes its videos as planes.
  bool planar_frames = false;
  // Planar frames whose layers allow it are drawn on the host
  // (compositor.h: composite_planes_on_host), without upload or readback.
  bool host_planes = true;
  // Effects the host draws far cheaper than the passes (a Gaussian blur, a
  // shadow's flat tint: compositor/host_effects.h) are drawn into the layers'
  // pictures before they are composited.
  bool host_effects = true;
  // Host copies of the store's RGBA textures those frames read, by key, with
  // the store's content signature they were made from.
  struct HostCopy {
    std::uint64_t signature = 0;
    compositor::HostPicture picture;
  };
  std::map<std::string, HostCopy, std::less<>> host_copies;
};

// A GL context (current on the calling thread) and its compositor, or "failed
// to initialize GPU: " and the cause.
[[nodiscard]] std::expected<FrameRenderer, std::string> create_frame_renderer();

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
//
// With a `view` size the frame is laid out and composited at the canvas size
// as always (so it shows what an export at that size shows) and read back
// scaled to the view: halved on the GPU while it is more than twice the view's
// size, then stretched to it through the linear sampler. The answer's width
// and height are the view's then; the hash is the frame's, whatever the view.
// A view side of 0 is taken as 1.
[[nodiscard]] std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const FramePlan& plan, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<std::uint64_t> previous_hash, bool force_pixels, std::vector<std::uint8_t>& pixels,
    std::optional<OutputSize> view = std::nullopt);
// The same with a plan built for this frame alone.
[[nodiscard]] std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<std::uint64_t> previous_hash, bool force_pixels, std::vector<std::uint8_t>& pixels,
    std::optional<OutputSize> view = std::nullopt);

// Always composites and reads back into `pixels`; answers the frame's size
// (`size`, when given, else the plan's canvas with 0 taken as 1).
[[nodiscard]] std::expected<OutputSize, std::string> render_export_frame(FrameRenderer& renderer, const FramePlan& plan,
                                                                         Ticks time,
                                                                         const project_model::MediaPathMap& media_paths,
                                                                         std::optional<OutputSize> size,
                                                                         std::vector<std::uint8_t>& pixels);
// The same as yuv420p planes, BT.709 video range (Y, then U and V at half
// width and height: width x height x 3 / 2 bytes into `planes`), composited
// in planes when the frame allows it (compositor::composites_in_planes),
// else in RGBA and converted. The sides must be even. Videos are decoded as
// planes only when the renderer's planar_frames is set.
[[nodiscard]] std::expected<OutputSize, std::string> render_export_frame_planes(
    FrameRenderer& renderer, const FramePlan& plan, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<OutputSize> size, std::vector<std::uint8_t>& planes);
// The same with a plan built for this frame alone.
// The second half of render_export_frame and render_export_frame_planes: a
// walked frame (walk_frame_layers) composited and read back, as planes when
// `planar`. Split so that a frame may be walked in order while another one is
// drawn on a second renderer.
[[nodiscard]] std::expected<OutputSize, std::string> draw_export_frame(FrameRenderer& renderer,
                                                                       const compositor::CompositorFrame& frame,
                                                                       bool planar, std::vector<std::uint8_t>& pixels);
[[nodiscard]] std::expected<OutputSize, std::string> render_export_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<OutputSize> size, std::vector<std::uint8_t>& pixels);

}  // namespace zelvane::frame_render
