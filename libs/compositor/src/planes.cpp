// Frames composited as yuv420p planes.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shaders.h"
#include "zelvane/compositor/compositor.h"
#include "zelvane/gpu/uniform_bytes.h"

namespace zelvane::compositor {
namespace {

using Row = std::array<float, 4>;

// BT.709 rows of Y, U, V from straight RGB, video range, as 8-bit codes / 255.
constexpr float kKr = 0.2126f, kKg = 0.7152f, kKb = 0.0722f;
// Luma spans 219 codes and chroma 224. The three RGB weights of the Y row add up to kY, so white
// gives 219 + 16 = code 235 and black gives 16.
constexpr float kY = 219.0f / 255.0f, kC = 224.0f / 255.0f;
// Each row holds the R, G and B weights, then an offset. The weights of the U and V rows cancel
// out for greys, which therefore land on 128; pure blue gives U = 0.5 * 224 + 128 = 240.
constexpr Row kRows[3] = {
    Row{kKr * kY, kKg* kY, kKb* kY, 16.0f / 255.0f},
    Row{-kKr / (2.0f * (1.0f - kKb)) * kC, -kKg / (2.0f * (1.0f - kKb)) * kC, 0.5f * kC, 128.0f / 255.0f},
    Row{0.5f * kC, -kKg / (2.0f * (1.0f - kKr)) * kC, -kKb / (2.0f * (1.0f - kKr)) * kC, 128.0f / 255.0f},
};

// The numbers reach the plane shader as the `source_kind` uniform, so renumbering them changes
// what the shader is told. Rgba is a layer's colour texture, Plane one plane of a planar picture,
// and OpaqueRgba the finished scene being converted.
enum class SourceKind : int { Rgba = 0, Plane = 1, OpaqueRgba = 2 };

// Returns the factor on the layer's own opacity, or nothing if it cannot be drawn straight into
// planes. composites_in_planes tests this for every layer, which is why the drawing code
// dereferences the result unchecked.
std::optional<float> straight_opacity_scale(const render_passes::CompositorLayer& layer) {
  if (!draws_straight(layer)) return std::nullopt;
  if (layer.transitions.empty() && layer.blend_mode == 0) return 1.0f;
  return lone_dissolve_progress(layer);
}

// Builds the plane shader's block by laying the ordinary layer uniforms at its start and then
// writing the plane's own fields by name. The layer block must stay a prefix of the plane block,
// and no longer than it.
std::vector<std::byte> plane_uniforms(const render_passes::CompositorLayer& layer, float opacity_scale, int plane,
                                      SourceKind kind, std::uint32_t W, std::uint32_t H) {
  const std::vector<std::byte> head = layer_uniform_bytes(layer, W, H);
  constexpr const shaders::UniformBlock& block = shaders::kPlaneBlock;
  gpu::UniformBytes b(block.size());
  std::vector<std::byte> out = std::move(b).take();
  // Copied before the named fields below, so that their values win wherever the two overlap.
  std::memcpy(out.data(), head.data(), head.size());
  const float opacity = layer.opacity * opacity_scale;
  std::memcpy(out.data() + block.offset_of("opacity"), &opacity, 4);
  // 16 bytes are one Row: three channel weights and the offset for this plane.
  std::memcpy(out.data() + block.offset_of("coefficients"), kRows[plane].data(), 16);
  const float source_kind = static_cast<float>(static_cast<int>(kind));
  std::memcpy(out.data() + block.offset_of("source_kind"), &source_kind, 4);
  return out;
}

// A rectangle of the frame in a plane of `shift` halvings, grown to whole samples.
gpu::PixelRect in_plane(gpu::PixelRect r, int shift) {
  if (shift == 0) return r;
  // The start rounds down and the end rounds up, so a chroma sample that is only half covered is
  // still included. With x = 3 and width 4 (pixels 3 to 6), x0 = 1 and x1 = 4: samples 1 to 3,
  // which span pixels 2 to 7.
  const std::uint32_t x0 = r.x / 2, y0 = r.y / 2, x1 = (r.x + r.width + 1) / 2, y1 = (r.y + r.height + 1) / 2;
  return {x0, y0, x1 - x0, y1 - y0};
}

// Must succeed before any plane pass is recorded, since the passes use both the program and the
// textures made here. The caller has already checked that W and H are even, so the halved sizes
// are exact.
std::expected<void, std::string> ensure_planes(Compositor& c, gpu::GpuContext& ctx, std::uint32_t W, std::uint32_t H) {
  if (c.plane_pipeline == 0) {
    const std::string_view samplers[] = {"source_texture"};
    auto prog = ctx.program("compositor-plane-shader", shaders::plane_vertex(), shaders::plane(), samplers);
    if (!prog) return std::unexpected(prog.error());
    c.plane_pipeline = *prog;
  }
  // Testing Y alone is enough because the three textures are created together. Frames of an
  // unchanged size reuse them, old contents included, so each frame has to clear, upload or fully
  // overwrite every plane.
  if (!c.planes.y.valid() || c.planes.y.width() != W || c.planes.y.height() != H) {
    c.planes.y = ctx.create_plane_texture(W, H, "compositor-plane-y");
    c.planes.u = ctx.create_plane_texture(W / 2, H / 2, "compositor-plane-u");
    c.planes.v = ctx.create_plane_texture(W / 2, H / 2, "compositor-plane-v");
  }
  return {};
}

// One plane pass of `layer` (its picture `source`) over `target`.
void plane_pass(Compositor& c, gpu::CommandEncoder& enc, const CompositorTexture& target,
                const CompositorTexture& source, const render_passes::CompositorLayer& layer, float opacity_scale,
                int plane, SourceKind kind, gpu::SamplerKind sampler, bool blend, std::uint32_t W, std::uint32_t H) {
  gpu::RenderPass pass;
  pass.label = "compositor-plane-pass";
  pass.target = target;
  pass.blend = blend;
  pass.program = c.plane_pipeline;
  pass.inputs.push_back({source, sampler});
  pass.uniforms = plane_uniforms(layer, opacity_scale, plane, kind, W, H);
  // Limits the pass to the layer's bounds, converted to chroma samples for U and V.
  pass.regions.push_back(in_plane(layer_pixel_bounds(layer, W, H), plane == 0 ? 0 : 1));
  // This only records the pass; the caller submits the encoder once all planes are recorded.
  enc.record(std::move(pass));
}

// The layer's pass into one plane (0 Y, 1 U, 2 V).
std::expected<void, std::string> draw_layer_plane(Compositor& c, gpu::CommandEncoder& enc,
                                                  const render_passes::CompositorLayer& layer, float opacity_scale,
                                                  int plane, std::uint32_t W, std::uint32_t H) {
  // The texture under the layer's own key decides the path: a single-channel one is the Y plane of
  // a planar picture, whose chroma sits under the same key with ":u" and ":v" added. Any other
  // format is converted from RGB by the shader.
  const CompositorTexture* found = c.store.find(layer.texture_key);
  if (found == nullptr) return std::unexpected("Texture '" + layer.texture_key + "' is not available");
  const CompositorTexture* targets[3] = {&c.planes.y, &c.planes.u, &c.planes.v};
  const bool aligned = texel_aligned(layer, found->width(), found->height());
  if (found->format() != gpu::TextureFormat::R8Unorm) {
    // Even an aligned picture needs linear sampling for chroma. The centre of chroma sample 0 lies
    // at frame position 1.0, midway between the centres of pixels 0 and 1, so linear sampling
    // averages the 2x2 block where nearest would pick one pixel.
    const gpu::SamplerKind sampler = plane == 0 && aligned ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear;
    plane_pass(c, enc, *targets[plane], *found, layer, opacity_scale, plane, SourceKind::Rgba, sampler, true, W, H);
    return {};
  }
  const CompositorTexture* source = found;
  // Alignment was measured on the Y texture, whose size is the full picture size; only the texture
  // to sample changes for chroma.
  if (plane != 0) source = c.store.find(layer.texture_key + (plane == 1 ? ":u" : ":v"));
  if (source == nullptr) return std::unexpected("Texture '" + layer.texture_key + "' is not available");
  // Chroma lands on its own samples only when the picture sits on even pixels.
  const bool on_samples =
      aligned && (plane == 0 || (std::fmod(layer.placement.center.x - layer.placement.size.x * 0.5f, 2.0f) == 0.0f &&
                                 std::fmod(layer.placement.center.y - layer.placement.size.y * 0.5f, 2.0f) == 0.0f));
  plane_pass(c, enc, *targets[plane], *source, layer, opacity_scale, plane, SourceKind::Plane,
             on_samples ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear, true, W, H);
  return {};
}

// The scene's start in the planes: the base picture's planes uploaded (true),
// else nothing (false: each plane starts with the clear colour).
bool upload_base_planes(Compositor& c, gpu::GpuContext& ctx, const CompositorFrame& frame) {
  // The base holds Y, U and V back to back, each chroma plane a quarter of the luma. A 4x2 frame
  // has 8 + 2 + 2 = 12 bytes.
  const std::size_t luma = std::size_t{frame.width} * frame.height, chroma = luma / 4;
  if (!frame.base || !frame.base->planar || !frame.base->pixels || frame.base->pixels->size() != luma + 2 * chroma) {
    return false;
  }
  const std::uint8_t* p = frame.base->pixels->data();
  // A failed upload also gives false, and composite_planes then clears all three planes to the
  // background instead.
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
      // The plane's value goes in the red channel; the other channels carry nothing for it.
      clear.clear = {yuv[static_cast<std::size_t>(plane)], 0.0f, 0.0f, 1.0f};
      enc.record(std::move(clear));
    }
    for (const FrameLayer& item : frame.layers) {
      // std::get would throw on another kind of layer, so composites_in_planes must have accepted
      // the frame first.
      const auto& layer = std::get<render_passes::CompositorLayer>(item);
      auto drawn = draw_layer_plane(c, enc, layer, *straight_opacity_scale(layer), plane, frame.width, frame.height);
      // Leaves before the submit below, so the passes recorded so far are not submitted.
      if (!drawn) return drawn;
    }
  }
  ctx.submit(std::move(enc));
  return {};
}

// One axis of a layer's plane on the host: the target pixels whose centres
// fall on the picture (from, to), and for each the texels it reads and the
// weight of the second in 1/256 (0 for the nearest texel).
struct Taps {
  // `to` is always x + 1 once a pixel is found, so 0 also serves as the mark for "nothing found
  // yet".
  std::uint32_t from = 0, to = 0;
  // The three run in parallel, one entry per target pixel: pixel x is at index x - from.
  std::vector<std::int32_t> first, second, weight;
  bool run = false;  // nearest texels one after the other
};

// `scale` maps a plane pixel to frame pixels. A pixel whose centre lies on
// the picture's span lo..hi (frame pixels, edges included) reads it at the
// source coordinate a * p + b (0..1 across the picture), as the pass does.
Taps axis_taps(std::uint32_t begin, std::uint32_t end, double scale, double lo, double hi, float a, float b,
               std::uint32_t texels, bool linear) {
  Taps t;
  // Clamping repeats the edge texel for reads that fall just outside the picture. It needs at
  // least one texel.
  const auto clamp = [&](float i) { return static_cast<std::int32_t>(std::clamp(i, 0.0f, texels - 1.0f)); };
  for (std::uint32_t x = begin; x < end; ++x) {
    const double p = (x + 0.5) * scale;
    // Written as a negated test so that a NaN counts as outside.
    if (!(p >= lo && p <= hi)) {
      if (t.to != 0) break;  // what is inside is one run
      continue;
    }
    // Rounding to float can push a centre on the very edge slightly out of 0..1, hence the clamp.
    const float u = std::clamp(a * static_cast<float>(p) + b, 0.0f, 1.0f);
    if (t.to == 0) t.from = x;
    t.to = x + 1;
    const float s = u * static_cast<float>(texels);
    if (linear) {
      // Texel centres lie at half positions, so the shift by 0.5 makes whole numbers mean centres.
      // With s = 1.75, c = 1.25 and f = 1: texels 1 and 2, weight 64. With s = 0.25, f = -1 and
      // both reads clamp to texel 0, so the weight no longer matters. Rounding can give a weight
      // of 256, which takes the second texel alone.
      const float c = s - 0.5f, f = std::floor(c);
      t.first.push_back(clamp(f));
      t.second.push_back(clamp(f + 1.0f));
      t.weight.push_back(static_cast<std::int32_t>(std::lround((c - f) * 256.0f)));
    } else {
      // At u = 1 the floor equals `texels`, one past the end; the clamp brings it back to the last
      // texel.
      t.first.push_back(clamp(std::floor(s)));
      t.second.push_back(t.first.back());
      t.weight.push_back(0);
    }
  }
  t.run = !linear;
  // Flipped pictures step down and enlarged ones repeat texels, so neither counts as a run. An
  // empty nearest axis does, which is why TapRows::row also checks for zero length.
  for (std::size_t i = 1; t.run && i < t.first.size(); ++i) t.run = t.first[i] == t.first[i - 1] + 1;
  return t;
}

// Source rows interpolated across by the taps (in 1/256 of a code), the
// last two kept: neighbouring target rows read the same source rows.
class TapRows {
 public:
  // Keeps a reference to `xs`, which must outlive this object. The buffers get their final size
  // here, so pointers returned by row() stay valid, though their contents change when the slot is
  // refilled.
  TapRows(const std::uint8_t* plane, std::uint32_t stride, const Taps& xs) : plane_(plane), stride_(stride), xs_(xs) {
    for (auto& v : values_) v.resize(xs.first.size());
  }
  // Row r, never evicting row `keep`.
  const std::int32_t* row(std::int32_t r, std::int32_t keep) {
    if (rows_[0] == r) return values_[0].data();
    if (rows_[1] == r) return values_[1].data();
    // With rows 4 and 5 held, a target row needing 5 and 6 finds 5 in slot 1, then loads 6 with
    // keep = 5 and so replaces slot 0. Without `keep`, loading one row of the pair could overwrite
    // the other while the caller still uses it.
    const int slot = rows_[0] == keep ? 1 : 0;
    rows_[slot] = r;
    const std::uint8_t* src = plane_ + static_cast<std::size_t>(r) * stride_;
    std::int32_t* out = values_[slot].data();
    const std::size_t n = xs_.first.size();
    // A run has weight 0 throughout, so the general formula reduces to texel * 256 over
    // consecutive bytes. Both paths must give the same scale.
    if (xs_.run && n != 0) {
      const std::uint8_t* from = src + xs_.first[0];
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) out[i] = from[i] * 256;
      return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t w = xs_.weight[i];
      // The weights add up to 256, so a result is at most 255 * 256 = 65280.
      out[i] = src[xs_.first[i]] * (256 - w) + src[xs_.second[i]] * w;
    }
    return out;
  }

 private:
  const std::uint8_t* plane_;
  std::uint32_t stride_;
  const Taps& xs_;
  // Taps clamp rows to 0 or more, so -1 never matches a requested row.
  std::int32_t rows_[2] = {-1, -1};
  std::vector<std::int32_t> values_[2];
};

// One target row over its taps: the value interpolated between two tap rows
// (by wy in 1/256), blended at its alpha (interpolated alike, times
// `opacity`; `opacity` alone without alpha rows).
void blend_row(std::uint8_t* __restrict out, const std::int32_t* __restrict v0, const std::int32_t* __restrict v1,
               const std::int32_t* __restrict a0, const std::int32_t* __restrict a1, std::int32_t wy, float opacity,
               std::size_t n) {
  // The second interpolation multiplies by 256 again, for a maximum of 255 * 65536 = 16711680.
  // That fits in 32 bits and lies below 2^24, so the conversion to float is exact. kUnit brings
  // the sum to 0..1.
  constexpr float kUnit = 1.0f / (255.0f * 65536.0f);
  const std::int32_t wy0 = 256 - wy;
  // v and a lie in 0..1 (opacity is at most 1), so the sum lies in 0..255.5:
  // no clamp.
  if (a0 == nullptr) {
    // Folds opacity and the return to 8-bit codes into one factor. At opacity 0.25, a value of 200
    // over 100 gives 50 + 75 + 0.5, stored as 125.
    const float keep = 1.0f - opacity, scale = opacity * 255.0f * kUnit;
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) {
      const float v = static_cast<float>(v0[i] * wy0 + v1[i] * wy);
      out[i] =
          static_cast<std::uint8_t>(static_cast<std::int32_t>(v * scale + static_cast<float>(out[i]) * keep + 0.5f));
    }
    return;
  }
  const float alpha_scale = opacity * kUnit;
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) {
    // Alpha varies by pixel here, so it cannot be folded into the value's scale. Value 200 with
    // alpha 128 at opacity 0.5 gives a of about 0.251, and over 100 the result is 125.
    const float a = static_cast<float>(a0[i] * wy0 + a1[i] * wy) * alpha_scale;
    const float v = static_cast<float>(v0[i] * wy0 + v1[i] * wy) * (255.0f * kUnit);
    out[i] =
        static_cast<std::uint8_t>(static_cast<std::int32_t>(v * a + static_cast<float>(out[i]) * (1.0f - a) + 0.5f));
  }
}

// A picture plane (`value`, and `alpha` or none for an opaque one) blended
// at `opacity` over the target plane's pixels the taps cover.
void blend_on_host(std::uint8_t* target, std::uint32_t target_stride, const Taps& xs, const Taps& ys,
                   const std::uint8_t* value, const std::uint8_t* alpha, std::uint32_t stride, float opacity) {
  // One stride serves both planes, as alpha comes only with pictures whose planes all have the
  // full size.
  TapRows values(value, stride, xs);
  std::optional<TapRows> alphas;
  if (alpha != nullptr) alphas.emplace(alpha, stride, xs);
  for (std::uint32_t y = ys.from; y < ys.to; ++y) {
    const std::size_t j = y - ys.from;
    const std::int32_t r0 = ys.first[j], r1 = ys.second[j];
    // Each call names the other row as the one to keep, so both pointers are good when blend_row
    // reads them. For nearest sampling r0 equals r1 and the second call is a cache hit.
    const std::int32_t* v0 = values.row(r0, r1);
    const std::int32_t* v1 = values.row(r1, r0);
    const std::int32_t* a0 = alphas ? alphas->row(r0, r1) : nullptr;
    const std::int32_t* a1 = alphas ? alphas->row(r1, r0) : nullptr;
    blend_row(target + std::size_t{y} * target_stride + xs.from, v0, v1, a0, a1, ys.weight[j], opacity,
              xs.first.size());
  }
}

// One layer over the three planes of `out`.
void draw_on_host(std::uint8_t* out, const render_passes::CompositorLayer& layer, const HostPicture& picture,
                  float opacity, std::uint32_t W, std::uint32_t H) {
  const render_passes::LayerPlacement& pl = layer.placement;
  // The pass's map from a frame pixel to the source coordinate, flips included.
  const double sx = pl.size.x, sy = pl.size.y;
  // Solves u = (p - center) / size + 0.5 as a * p + b. For size 100 centred at 150, a = 0.01 and b
  // = -1, so p = 100 gives 0 and p = 200 gives 1.
  double ua = 1.0 / sx, ub = 0.5 - pl.center.x / sx, va = 1.0 / sy, vb = 0.5 - pl.center.y / sy;
  // A flip replaces u by 1 - u: the slope changes sign and the offset becomes 1 - b.
  if (pl.flip_x) ua = -ua, ub = 1.0 - ub;
  if (pl.flip_y) va = -va, vb = 1.0 - vb;
  // The absolute value keeps left <= right for a negative size, while the sign left in ua and va
  // mirrors the picture.
  const double hw = std::fabs(sx) * 0.5, hh = std::fabs(sy) * 0.5;
  const double left = pl.center.x - hw, right = pl.center.x + hw, top = pl.center.y - hh, bottom = pl.center.y + hh;
  const std::uint32_t pw = picture.width, ph = picture.height;
  const bool aligned = texel_aligned(layer, pw, ph);
  // Asks whether the picture's top left corner is on even pixels. With the left edge at 3, the
  // chroma sample centred at frame position 5 is 2 pixels into the picture, which is chroma
  // position 1.0, the border between two texels, so it has to be interpolated.
  const bool even = std::fmod(pl.center.x - pl.size.x * 0.5f, 2.0f) == 0.0f &&
                    std::fmod(pl.center.y - pl.size.y * 0.5f, 2.0f) == 0.0f;
  const std::uint8_t* bytes = picture.bytes->data();
  const gpu::PixelRect bounds = layer_pixel_bounds(layer, W, H);
  std::size_t target_at = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    const std::uint32_t tw = W >> shift, th = H >> shift;
    const gpu::PixelRect r = in_plane(bounds, shift);
    const std::uint8_t* value = nullptr;
    const std::uint8_t* alpha = nullptr;
    std::uint32_t sw = pw, sh = ph;
    bool linear = true;
    if (picture.planar) {
      sw = pw >> shift, sh = ph >> shift;
      // Planar pictures store Y, then U, then V. For 4x2, U starts at byte 8 and V at byte 10.
      value = bytes + (plane == 0 ? 0 : std::size_t{pw} * ph + (plane == 2 ? std::size_t{sw} * sh : 0));
      linear = !(aligned && (plane == 0 || even));
    } else {
      // Other pictures hold four full-size planes in the order Y, U, V, alpha, as
      // host_picture_from_rgba writes them. Their chroma is averaged down while drawing, so it is
      // sampled linearly even when aligned.
      value = bytes + static_cast<std::size_t>(plane) * pw * ph;
      if (!picture.opaque) alpha = bytes + std::size_t{3} * pw * ph;
      linear = !(plane == 0 && aligned);
    }
    const double scale = 1 << shift;
    // The bounds are cut to the plane, since the taps become write positions in `out` and nothing
    // later checks them.
    const Taps xs = axis_taps(std::min(r.x, tw), std::min(r.x + r.width, tw), scale, left, right,
                              static_cast<float>(ua), static_cast<float>(ub), sw, linear);
    const Taps ys = axis_taps(std::min(r.y, th), std::min(r.y + r.height, th), scale, top, bottom,
                              static_cast<float>(va), static_cast<float>(vb), sh, linear);
    if (xs.to > xs.from && ys.to > ys.from) blend_on_host(out + target_at, tw, xs, ys, value, alpha, sw, opacity);
    // Advances even when nothing was drawn, because the next plane's start depends on it.
    target_at += std::size_t{tw} * th;
  }
}

}  // namespace

// Stricter than composites_in_planes: the layer must also be upright with a finite placement. Zero
// sizes are refused because draw_on_host divides by them.
bool draws_on_host(const render_passes::CompositorLayer& layer) {
  const render_passes::LayerPlacement& p = layer.placement;
  if (!straight_opacity_scale(layer)) return false;
  if (!placed_upright(p)) return false;
  return std::isfinite(p.center.x) && std::isfinite(p.center.y) && std::isfinite(p.size.x) && std::isfinite(p.size.y) &&
         p.size.x != 0.0f && p.size.y != 0.0f;
}

// Guards the unchecked pointer arithmetic in draw_on_host. A 4x2 picture must have exactly 12
// bytes if planar and 32 otherwise; a missing buffer or a zero side fails.
bool host_picture_sized(const HostPicture& picture) noexcept {
  const std::size_t n = std::size_t{picture.width} * picture.height;
  return picture.bytes && n != 0 &&
         (picture.planar ? picture.width % 2 == 0 && picture.height % 2 == 0 && picture.bytes->size() == n + n / 2
                         : picture.bytes->size() == 4 * n);
}

// Splits interleaved RGBA into Y, U, V and alpha planes at full resolution, leaving the colours
// unmultiplied by alpha. Too short an input yields an empty picture; bytes past 4 * n are ignored.
HostPicture host_picture_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  if (rgba.size() < 4 * n) return {};
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(4 * n);
  // Each row's term of each channel value, in codes.
  std::array<std::array<std::array<float, 256>, 3>, 3> terms{};
  // Tabulates every product of weight and channel value once, so each pixel costs lookups and
  // additions instead of multiplications.
  for (std::size_t plane = 0; plane < 3; ++plane) {
    for (std::size_t c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) terms[plane][c][v] = kRows[plane][c] * static_cast<float>(v);
    }
  }
  std::uint8_t* out = bytes->data();
  bool opaque = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = rgba.data() + 4 * i;
    for (std::size_t plane = 0; plane < 3; ++plane) {
      const float code =
          terms[plane][0][px[0]] + terms[plane][1][px[1]] + terms[plane][2][px[2]] + kRows[plane][3] * 255.0f;
      // Adding 0.5 before the truncating cast rounds to the nearest code. Pure red gives Y =
      // 0.2126 * 219 + 16 = 62.56, stored as 63.
      out[plane * n + i] = static_cast<std::uint8_t>(std::clamp(code, 0.0f, 255.0f) + 0.5f);
    }
    // Alpha is stored even if it turns out to be 255 throughout, since the expected size is 4 * n
    // either way; the `opaque` flag is what lets drawing skip it.
    out[3 * n + i] = px[3];
    opaque = opaque && px[3] == 255;
  }
  return HostPicture{std::move(bytes), width, height, false, opaque};
}

// Draws the whole frame into `out` as Y, U and V back to back, replacing what it held. Layers are
// painted in list order, each over the result so far, and host picture i belongs to layer i.
std::expected<void, std::string> composite_planes_on_host(const CompositorFrame& frame,
                                                          std::vector<std::uint8_t>& out) {
  const std::uint32_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || W % 2 != 0 || H % 2 != 0) {
    return std::unexpected("planar frames need even sides, not " + std::to_string(W) + "x" + std::to_string(H));
  }
  if (!frame.host || frame.host->size() != frame.layers.size()) {
    return std::unexpected(std::string("the host pictures do not match the frame's layers"));
  }
  // Also what makes the std::get and the dereferenced opacity scale in the loop below valid.
  if (!composites_in_planes(frame)) return std::unexpected(std::string("the frame cannot be drawn in planes"));
  const std::size_t luma = std::size_t{W} * H, chroma = luma / 4;
  if (frame.base) {
    if (!frame.base->planar || !frame.base->pixels || frame.base->pixels->size() != luma + 2 * chroma) {
      return std::unexpected(std::string("a host frame needs a planar base of the frame's size"));
    }
    out.assign(frame.base->pixels->begin(), frame.base->pixels->end());
  } else {
    const auto& bg = frame.background;
    const std::array<float, 3> yuv = bt709_video_yuv({bg[0], bg[1], bg[2]});
    out.resize(luma + 2 * chroma);
    const auto code = [&](int i) {
      // The same colour conversion as the clear passes, rounded to bytes: black becomes 16, 128,
      // 128.
      return static_cast<std::uint8_t>(std::lround(yuv[static_cast<std::size_t>(i)] * 255.0f));
    };
    std::fill_n(out.begin(), luma, code(0));
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(luma), chroma, code(1));
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(luma + chroma), chroma, code(2));
  }
  for (std::size_t i = 0; i < frame.layers.size(); ++i) {
    const auto& layer = std::get<render_passes::CompositorLayer>(frame.layers[i]);
    const HostPicture& picture = (*frame.host)[i];
    // Checked per layer while drawing, so after an error `out` may already hold the layers before
    // this one.
    if (!draws_on_host(layer)) return std::unexpected("the host does not draw layer '" + layer.texture_key + "'");
    if (!host_picture_sized(picture))
      return std::unexpected("the host picture of layer '" + layer.texture_key + "' has the wrong size");
    // blend_row has no clamp and relies on an opacity of at most 1; a larger one would make 1 -
    // opacity negative.
    const float opacity = std::min(1.0f, layer.opacity * *straight_opacity_scale(layer));
    if (!(opacity > 0.0f)) continue;
    draw_on_host(out.data(), layer, picture, opacity, W, H);
  }
  return {};
}

// Inputs are clamped to 0..1 first, and results are codes divided by 255: white gives 235/255 for
// Y and 128/255 for U and V.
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

// Decides between drawing straight into planes and the RGBA route, and is the precondition for
// composite_planes and the host drawing.
bool composites_in_planes(const CompositorFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || frame.width % 2 != 0 || frame.height % 2 != 0) return false;
  // An RGBA base (an opaque picture the planes do not hold) is drawn by the
  // RGBA composite, which is then converted.
  if (frame.base && !frame.base->planar) return false;
  const bool base = frame.base && frame.base->pixels;
  // The planes have no alpha, so without base pixels the background must be opaque. The negated
  // form also refuses NaN.
  if (!base && !(frame.background[3] >= 1.0f)) return false;
  for (const FrameLayer& item : frame.layers) {
    const auto* layer = std::get_if<render_passes::CompositorLayer>(&item);
    if (layer == nullptr || !straight_opacity_scale(*layer)) return false;
  }
  return true;
}

// Takes one of two routes to the same three textures: layers drawn directly into the planes, or
// the frame composited as RGBA and then converted. The textures belong to the compositor, and a
// later frame of the same size draws into them again.
std::expected<FramePlanes, std::string> composite_frame_planes(Compositor& c, gpu::GpuContext& ctx,
                                                               const CompositorFrame& frame) {
  const std::uint32_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || W % 2 != 0 || H % 2 != 0) {
    return std::unexpected("planar frames need even sides, not " + std::to_string(W) + "x" + std::to_string(H));
  }
  if (auto ready = ensure_planes(c, ctx, W, H); !ready) return std::unexpected(ready.error());
  if (composites_in_planes(frame)) {
    // The pool and store are prepared before any texture is looked up, and derived entries are
    // committed only once drawing has succeeded.
    c.pool.recycle();
    c.store.begin_frame();
    if (auto drawn = composite_planes(c, ctx, frame); !drawn) return std::unexpected(std::move(drawn).error());
    c.store.commit_derived();
    return c.planes;
  }
  // The RGBA route cannot start from planar pixels, so such a frame is refused rather than
  // converted.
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
    // Blending is off and the whole plane is overwritten, so no clear is needed first. Luma maps
    // pixel to pixel and takes nearest; chroma takes linear to average each 2x2 block.
    plane_pass(c, enc, *targets[plane], *scene, whole, 1.0f, plane, SourceKind::OpaqueRgba,
               plane == 0 ? gpu::SamplerKind::Nearest : gpu::SamplerKind::Linear, false, W, H);
  }
  ctx.submit(std::move(enc));
  return c.planes;
}

}  // namespace zelvane::compositor
