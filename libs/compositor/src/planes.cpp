// Frames composited as yuv420p planes by the plane passes.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plane_rows.h"
#include "shaders.h"
#include "zelvane/compositor/compositor.h"
#include "zelvane/gpu/uniform_bytes.h"

namespace zelvane::compositor {

namespace detail {

gpu::PixelRect in_plane(gpu::PixelRect r, int shift) noexcept {
  if (shift == 0) return r;
  const std::uint32_t x0 = r.x / 2, y0 = r.y / 2, x1 = (r.x + r.width + 1) / 2, y1 = (r.y + r.height + 1) / 2;
  return {x0, y0, x1 - x0, y1 - y0};
}

gpu::PixelRect plane_region(const render_passes::CompositorLayer& layer, const StraightDraw& straight, int plane,
                            std::uint32_t W, std::uint32_t H) {
  const int shift = plane == 0 ? 0 : 1;
  const gpu::PixelRect bounds = in_plane(layer_pixel_bounds(layer, W, H), shift);
  if (!straight.clip) return bounds;
  return gpu::intersection(bounds, straight.clip->samples(W >> shift, H >> shift));
}

}  // namespace detail

namespace {

using detail::kRows;
using detail::plane_region;
using detail::Row;

enum class SourceKind : int { Rgba = 0, Plane = 1, OpaqueRgba = 2 };

std::vector<std::byte> plane_uniforms(const render_passes::CompositorLayer& layer, float opacity_scale, int plane,
                                      SourceKind kind, std::uint32_t W, std::uint32_t H) {
  const std::vector<std::byte> head = layer_uniform_bytes(layer, W, H);
  constexpr const shaders::UniformBlock& block = shaders::kPlaneBlock;
  gpu::UniformBytes b(block.size());
  std::vector<std::byte> out = std::move(b).take();
  std::memcpy(out.data(), head.data(), head.size());
  const float opacity = layer.opacity * opacity_scale;
  std::memcpy(out.data() + block.offset_of("opacity"), &opacity, 4);
  std::memcpy(out.data() + block.offset_of("coefficients"), kRows[plane].data(), 16);
  const float source_kind = static_cast<float>(static_cast<int>(kind));
  std::memcpy(out.data() + block.offset_of("source_kind"), &source_kind, 4);
  return out;
}

std::expected<void, std::string> ensure_planes(Compositor& c, gpu::GpuContext& ctx, std::uint32_t W, std::uint32_t H) {
  if (c.plane_pipeline == 0) {
    const std::string_view samplers[] = {"source_texture"};
    auto prog = ctx.program("compositor-plane-shader", shaders::plane_vertex(), shaders::plane(), samplers);
    if (!prog) return std::unexpected(prog.error());
    c.plane_pipeline = *prog;
  }
  if (!c.planes.y.valid() || c.planes.y.width() != W || c.planes.y.height() != H) {
    c.planes.y = ctx.create_plane_texture(W, H, "compositor-plane-y");
    c.planes.u = ctx.create_plane_texture(W / 2, H / 2, "compositor-plane-u");
    c.planes.v = ctx.create_plane_texture(W / 2, H / 2, "compositor-plane-v");
  }
  return {};
}

// One plane pass of `layer` (its picture `source`) over `target`.
void plane_pass(Compositor& c, gpu::CommandEncoder& enc, const CompositorTexture& target,
                const CompositorTexture& source, const render_passes::CompositorLayer& layer,
                const StraightDraw& straight, int plane, SourceKind kind, gpu::SamplerKind sampler, bool blend,
                std::uint32_t W, std::uint32_t H) {
  const gpu::PixelRect region = plane_region(layer, straight, plane, W, H);
  if (region.empty()) return;
  gpu::RenderPass pass;
  pass.label = "compositor-plane-pass";
  pass.target = target;
  pass.blend = blend;
  pass.program = c.plane_pipeline;
  pass.inputs.push_back({source, sampler});
  pass.uniforms = plane_uniforms(layer, straight.opacity_scale, plane, kind, W, H);
  pass.regions.push_back(region);
  enc.record(std::move(pass));
}

// The layer's pass into one plane (0 Y, 1 U, 2 V).
std::expected<void, std::string> draw_layer_plane(Compositor& c, gpu::CommandEncoder& enc,
                                                  const render_passes::CompositorLayer& layer,
                                                  const StraightDraw& straight, int plane, std::uint32_t W,
                                                  std::uint32_t H) {
  const CompositorTexture* found = c.store.find(layer.texture_key);
  if (found == nullptr) return std::unexpected("Texture '" + layer.texture_key + "' is not available");
  const CompositorTexture* targets[3] = {&c.planes.y, &c.planes.u, &c.planes.v};
  const bool aligned = texel_aligned(layer, found->width(), found->height());
  if (found->format() != gpu::TextureFormat::R8Unorm) {
    const gpu::SamplerKind sampler = plane == 0 && aligned ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear;
    plane_pass(c, enc, *targets[plane], *found, layer, straight, plane, SourceKind::Rgba, sampler, true, W, H);
    return {};
  }
  const CompositorTexture* source = found;
  if (plane != 0) source = c.store.find(layer.texture_key + (plane == 1 ? ":u" : ":v"));
  if (source == nullptr) return std::unexpected("Texture '" + layer.texture_key + "' is not available");
  // Chroma lands on its own samples only when the picture sits on even pixels.
  const bool on_samples =
      aligned && (plane == 0 || (std::fmod(layer.placement.center.x - layer.placement.size.x * 0.5f, 2.0f) == 0.0f &&
                                 std::fmod(layer.placement.center.y - layer.placement.size.y * 0.5f, 2.0f) == 0.0f));
  plane_pass(c, enc, *targets[plane], *source, layer, straight, plane, SourceKind::Plane,
             on_samples ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear, true, W, H);
  return {};
}

// The scene's start in the planes: the base picture's planes uploaded (true),
// else nothing (false: each plane starts with the clear colour).
bool upload_base_planes(Compositor& c, gpu::GpuContext& ctx, const CompositorFrame& frame) {
  const std::size_t luma = std::size_t{frame.width} * frame.height, chroma = luma / 4;
  if (!frame.base || !frame.base->planar || !frame.base->pixels || frame.base->pixels->size() != luma + 2 * chroma) {
    return false;
  }
  const std::uint8_t* p = frame.base->pixels->data();
  return ctx.upload_plane(c.planes.y, {p, luma}) && ctx.upload_plane(c.planes.u, {p + luma, chroma}) &&
         ctx.upload_plane(c.planes.v, {p + luma + chroma, chroma});
}

// Every pass of one plane, one plane after the other: a software rasteriser
// finishes its work on a target when the next pass draws into another.
std::expected<void, std::string> composite_planes(Compositor& c, gpu::GpuContext& ctx, const CompositorFrame& frame) {
  gpu::CommandEncoder enc("compositor-planes-encoder");
  const bool based = upload_base_planes(c, ctx, frame);
  const auto& bg = frame.background;
  const std::array<float, 3> yuv = bt709_video_yuv({bg[0], bg[1], bg[2]});
  const CompositorTexture* targets[3] = {&c.planes.y, &c.planes.u, &c.planes.v};
  for (int plane = 0; plane < 3; ++plane) {
    if (!based) {
      gpu::RenderPass clear;
      clear.label = "compositor-plane-clear-pass";
      clear.target = *targets[plane];
      clear.clear = {yuv[static_cast<std::size_t>(plane)], 0.0f, 0.0f, 1.0f};
      enc.record(std::move(clear));
    }
    for (const FrameLayer& item : frame.layers) {
      const auto& layer = std::get<render_passes::CompositorLayer>(item);
      auto drawn = draw_layer_plane(c, enc, layer, *straight_draw(layer), plane, frame.width, frame.height);
      if (!drawn) return drawn;
    }
  }
  ctx.submit(std::move(enc));
  return {};
}

}  // namespace

std::array<float, 3> bt709_video_yuv(std::array<float, 3> rgb) noexcept {
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const Row& r = kRows[i];
    const float v = r[0] * std::clamp(rgb[0], 0.0f, 1.0f) + r[1] * std::clamp(rgb[1], 0.0f, 1.0f) +
                    r[2] * std::clamp(rgb[2], 0.0f, 1.0f) + r[3];
    out[static_cast<std::size_t>(i)] = std::clamp(v, 0.0f, 1.0f);
  }
  return out;
}

bool composites_in_planes(const CompositorFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || frame.width % 2 != 0 || frame.height % 2 != 0) return false;
  // An RGBA base (an opaque picture the planes do not hold) is drawn by the
  // RGBA composite, which is then converted.
  if (frame.base && !frame.base->planar) return false;
  const bool base = frame.base && frame.base->pixels;
  if (!base && !(frame.background[3] >= 1.0f)) return false;
  for (const FrameLayer& item : frame.layers) {
    const auto* layer = std::get_if<render_passes::CompositorLayer>(&item);
    if (layer == nullptr || !straight_draw(*layer)) return false;
  }
  return true;
}

std::expected<FramePlanes, std::string> composite_frame_planes(Compositor& c, gpu::GpuContext& ctx,
                                                               const CompositorFrame& frame) {
  const std::uint32_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || W % 2 != 0 || H % 2 != 0) {
    return std::unexpected("planar frames need even sides, not " + std::to_string(W) + "x" + std::to_string(H));
  }
  if (auto ready = ensure_planes(c, ctx, W, H); !ready) return std::unexpected(ready.error());
  if (composites_in_planes(frame)) {
    c.pool.recycle();
    c.store.begin_frame();
    if (auto drawn = composite_planes(c, ctx, frame); !drawn) return std::unexpected(std::move(drawn).error());
    c.store.commit_derived();
    return c.planes;
  }
  if (frame.base && frame.base->planar) return std::unexpected(std::string("a planar base needs a planar frame"));
  auto scene = composite_frame(c, ctx, frame);
  if (!scene) return std::unexpected(std::move(scene).error());
  // The RGBA scene converted: drawn whole into each plane, its alpha ignored.
  render_passes::CompositorLayer whole;
  whole.placement.center = {static_cast<float>(W) / 2.0f, static_cast<float>(H) / 2.0f};
  whole.placement.size = {static_cast<float>(W), static_cast<float>(H)};
  gpu::CommandEncoder enc("compositor-planes-conversion-encoder");
  const CompositorTexture* targets[3] = {&c.planes.y, &c.planes.u, &c.planes.v};
  for (int plane = 0; plane < 3; ++plane) {
    plane_pass(c, enc, *targets[plane], *scene, whole, StraightDraw{}, plane, SourceKind::OpaqueRgba,
               plane == 0 ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear, false, W, H);
  }
  ctx.submit(std::move(enc));
  return c.planes;
}

}  // namespace zelvane::compositor
