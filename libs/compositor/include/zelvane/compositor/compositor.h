#pragma once
// The compositor: turns the layers of one frame into one frame texture.
//
// Vocabulary
// - CompositorLayer (render_passes/pass_records.h): one picture of the frame (a
//   texture key of the store), its placement, opacity and blend mode and the
//   work on it: difference key, effect chains, mask, track matte and
//   transition chains. The records carry no GPU objects; the frame renderer
//   builds a fresh set per frame.
// - Compositor: owns the texture store, the render-target pool, the effect,
//   transition and mask pipelines and its own six programs (layer, blend,
//   mask, difference key, transition composite, scene mix).
// - composite_frame records every pass of a frame into one command encoder
//   and submits it once; an error drops the encoder, so nothing of a failed
//   frame runs on the GPU. Failure texts: "Texture '<key>' is not available",
//   "Failed to apply effects: " or "Failed to apply transitions: " followed
//   by the pipeline's own text.
//
// Colours are straight (not premultiplied) alpha throughout.
//
// Passes a frame does not need are not run. While the scene is opaque (an
// opaque clear colour or base picture, and only normal draws since), a layer
// in normal mode without difference key, effects, mask or matte is drawn
// straight onto the scene with blending, over its placed rectangle only (no
// layer target, no blend pass), and such a layer in a lone cross-dissolve is
// the same draw at its opacity times the progress; over an opaque scene both
// give the pixels of the layer-plus-blend pair (and of the transition road)
// within the rounding of one 8-bit step. Transitions read the scene and the
// layer texture directly, without copies. A straight draw of a picture at its
// own size on whole pixels samples the nearest texel (the same texel).
//
// Threads: one thread at a time, the owner thread of the GpuContext; the
// returned frame texture keeps its content until the next composite_frame.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zelvane/compositor/texture_store.h"
#include "zelvane/effects/pipeline.h"
#include "zelvane/gpu/gpu_context.h"
#include "zelvane/masks/sdf.h"
#include "zelvane/render_passes/pass_records.h"
#include "zelvane/transitions/pipeline.h"

namespace zelvane::compositor {

struct AdjustmentLayer {
  std::vector<render_passes::EffectChain> effects;
  std::optional<render_passes::LayerMask> mask;
  float opacity = 1;
};

using FrameLayer = std::variant<render_passes::CompositorLayer, AdjustmentLayer>;

// The bottom picture of a frame, already the frame's size and opaque: its
// pixels are uploaded straight into the frame target in place of the clear.
struct FrameBase {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // width x height x 4, every alpha 255
  std::uint64_t signature = 0;                              // its content, for the plan hash
  // The pixels are yuv420p planes (composite_frame_planes alone takes them).
  bool planar = false;
};

// A picture as the host reads it to draw planes (composite_planes_on_host):
// yuv420p planes (opaque), or an RGBA picture held as four planes of its
// size, the Y, U and V codes of its straight colours and its alpha.
struct HostPicture {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool planar = false;
  bool opaque = false;  // every alpha is 255
};

struct CompositorFrame {
  std::vector<FrameLayer> layers;  // bottom first
  std::array<float, 4> background{0, 0, 0, 1};
  std::optional<FrameBase> base;  // when present, the background is not drawn
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // When present, one picture per layer: the frame is drawn on the host.
  std::optional<std::vector<HostPicture>> host;
};

// A frame as yuv420p planes, BT.709 video range: Y at the frame's size, U and
// V at half its width and height (single-channel textures).
struct FramePlanes {
  CompositorTexture y, u, v;
};

struct Compositor {
  TexturePool pool;
  TextureStore store;
  effects::EffectPipelines effects;
  transitions::TransitionPipelines transitions;
  masks::MaskPipelines masks;
  // A changed mask's pixels, read back to find its edge; kept so that the
  // next readback allocates nothing.
  std::vector<std::uint8_t> mask_pixels;
  std::uint32_t layer_pipeline = 0;
  std::uint32_t blend_pipeline = 0;
  std::uint32_t mask_pipeline = 0;
  std::uint32_t difference_key_pipeline = 0;
  std::uint32_t transition_composite_pipeline = 0;
  std::uint32_t scene_mix_pipeline = 0;
  std::uint32_t plane_pipeline = 0;  // built by the first planar frame
  FramePlanes planes;                // the planar frame's targets, kept by size

  void insert_texture(std::string key, CompositorTexture texture,
                      std::optional<std::uint64_t> signature = std::nullopt) {
    store.insert_texture(std::move(key), std::move(texture), signature);
  }
};

// Builds the compositor's programs (each distinct source once per context);
// fails only when a fixed shader does not compile, with the compiler's log.
[[nodiscard]] std::expected<Compositor, std::string> create_compositor(gpu::GpuContext& context);

[[nodiscard]] std::expected<CompositorTexture, std::string> composite_frame(Compositor& compositor,
                                                                            gpu::GpuContext& context,
                                                                            const CompositorFrame& frame);

// Planar frames. A picture held as planes is stored as three single-channel
// textures: its Y plane under its key, U and V under the key + ":u" and ":v".
//
// composites_in_planes: the frame's sides are even, its scene is opaque (an
// opaque clear colour or a planar base picture; an RGBA base is composited in
// RGBA and converted) and every layer is drawn straight
// (draws_straight; normal mode without transitions, or a lone cross-dissolve):
// then each plane is composited on its own, the layers blended over their
// rectangles at their opacity, RGBA pictures converted to the plane's values
// as they are sampled. Blending commutes with the conversion (it is affine),
// so the planes are those of the RGBA composite converted, but for the
// chroma at the edges of a picture, which is sampled once per 2 x 2 pixels.
[[nodiscard]] bool composites_in_planes(const CompositorFrame& frame);

// The frame's planes: composited plane by plane when composites_in_planes,
// else composited in RGBA (composite_frame) and converted. Fails as
// composite_frame does, and for an odd side.
[[nodiscard]] std::expected<FramePlanes, std::string> composite_frame_planes(Compositor& compositor,
                                                                             gpu::GpuContext& context,
                                                                             const CompositorFrame& frame);

// Planes drawn on the host, for frames whose layers are all pictures placed
// upright (draws_on_host): no upload, no pass, no readback. The same sampling
// as the plane passes (the nearest texel where they take it, else bilinear
// with weights in 1/256, clamped to the edge) and the same blending, so the
// planes are those of composite_frame_planes within one 8-bit step.
//
// draws_on_host: a layer composites_in_planes takes, without rotation, skew
// or corner pin, of finite non-zero size.
[[nodiscard]] bool draws_on_host(const render_passes::CompositorLayer& layer);
// Whether the picture holds the bytes of its size (planes: even sides).
[[nodiscard]] bool host_picture_sized(const HostPicture& picture) noexcept;
// A straight RGBA8 picture (rows top first) as a host picture.
[[nodiscard]] HostPicture host_picture_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height);
// The frame's yuv420p planes (Y, U, V) into `out`, from frame.host. Fails for
// an odd side, a frame or layer the host does not draw, and pictures that do
// not match the layers or their sizes.
[[nodiscard]] std::expected<void, std::string> composite_planes_on_host(const CompositorFrame& frame,
                                                                        std::vector<std::uint8_t>& out);

// BT.709 video-range Y, U and V (each 0..1, as 8-bit codes / 255) of a
// straight RGB colour (each 0..1).
[[nodiscard]] std::array<float, 3> bt709_video_yuv(std::array<float, 3> rgb) noexcept;

// The layer alone on a transparent frame-sized canvas.
[[nodiscard]] std::expected<CompositorTexture, std::string> composite_layer(
    Compositor& compositor, gpu::GpuContext& context, gpu::CommandEncoder& encoder, std::uint32_t width,
    std::uint32_t height, const render_passes::CompositorLayer& layer);

// The pixels of a W x H frame that the layer pass of `layer` can write: the
// bounding box of its placed quad (rotation, skew or corner pin included) with
// one pixel of margin, cut to the frame; the whole frame when the placement
// gives no finite box.
[[nodiscard]] gpu::PixelRect layer_pixel_bounds(const render_passes::CompositorLayer& layer, std::uint32_t width,
                                                std::uint32_t height);

// Whether the placement has no rotation, skew or corner pin.
[[nodiscard]] bool placed_upright(const render_passes::LayerPlacement& placement) noexcept;
// Whether every pixel centre of the layer falls on a texel centre of its
// width x height picture (placed upright at its own size on whole pixels):
// nearest sampling then reads the very texel linear sampling gives, at a
// fraction of the cost on a software rasteriser.
[[nodiscard]] bool texel_aligned(const render_passes::CompositorLayer& layer, std::uint32_t width,
                                 std::uint32_t height);

// Whether the layer's own picture is its placed texture alone (no difference
// key, effects, mask or matte), so that in normal mode without transitions,
// or in a lone cross-dissolve whatever its mode, it is drawn straight onto an
// opaque scene.
[[nodiscard]] bool draws_straight(const render_passes::CompositorLayer& layer);

// The progress of the layer's transitions when they are one cross-dissolve
// pass (any row whose shader is the cross-dissolve's) with a progress in
// 0..1; none otherwise.
[[nodiscard]] std::optional<float> lone_dissolve_progress(const render_passes::CompositorLayer& layer);

// A copy of `source` stretched to width x height in a pooled target.
[[nodiscard]] CompositorTexture copy_texture(Compositor& compositor, gpu::GpuContext& context,
                                             gpu::CommandEncoder& encoder, const CompositorTexture& source,
                                             std::uint32_t width, std::uint32_t height);

struct Homography {
  bool valid = false;
  std::array<std::array<float, 3>, 3> rows{};  // output pixel (x, y, 1) -> (u w, v w, w)
};

// Inverse of the map from the unit square onto the quad p0 (top-left), p1
// (top-right), p2 (bottom-left), p3 (bottom-right), in pixels.
[[nodiscard]] Homography solve_inverse_homography(std::array<float, 2> p0, std::array<float, 2> p1,
                                                  std::array<float, 2> p2, std::array<float, 2> p3);

// The 96 bytes of the layer pass's uniform block for a W x H frame.
[[nodiscard]] std::vector<std::byte> layer_uniform_bytes(const render_passes::CompositorLayer& layer,
                                                         std::uint32_t width, std::uint32_t height);

// The six passes, each into a new pooled target except the layer pass.
void layer_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc, const CompositorTexture& source,
                const CompositorTexture& target, std::uint32_t width, std::uint32_t height,
                const render_passes::CompositorLayer& layer);
[[nodiscard]] CompositorTexture blend_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                           const CompositorTexture& base, const CompositorTexture& layer,
                                           std::uint32_t blend_mode, std::uint32_t width, std::uint32_t height);
// The mask pass reads its layer and mask texel for texel: both are width x height.
[[nodiscard]] CompositorTexture mask_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                          const CompositorTexture& layer, const CompositorTexture& mask,
                                          std::uint32_t mode, std::uint32_t width, std::uint32_t height);
[[nodiscard]] CompositorTexture difference_key_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                                    const CompositorTexture& layer, const CompositorTexture& reference,
                                                    float threshold, float smoothness, std::uint32_t width,
                                                    std::uint32_t height);
[[nodiscard]] CompositorTexture transition_composite_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                                          const CompositorTexture& scene,
                                                          const CompositorTexture& transitioned,
                                                          const CompositorTexture& layer, std::uint32_t width,
                                                          std::uint32_t height);
[[nodiscard]] CompositorTexture scene_mix_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                               const CompositorTexture& scene, const CompositorTexture& effected,
                                               const CompositorTexture& mask, float opacity, std::uint32_t mask_mode,
                                               std::uint32_t width, std::uint32_t height);

[[nodiscard]] std::expected<CompositorTexture, std::string> apply_layer_effects(
    Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc, const CompositorTexture& source, std::uint32_t width,
    std::uint32_t height, const std::vector<render_passes::EffectChain>& chains);
[[nodiscard]] std::expected<CompositorTexture, std::string> apply_layer_masks(Compositor& c, gpu::GpuContext& ctx,
                                                                              gpu::CommandEncoder& enc,
                                                                              std::uint32_t width, std::uint32_t height,
                                                                              const render_passes::LayerMask& mask);

}  // namespace zelvane::compositor
