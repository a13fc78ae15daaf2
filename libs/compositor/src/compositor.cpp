/*
 * Composites a frame by recording GPU passes into one command encoder. The scene starts as a
 * cleared or uploaded target, and the frame's items are folded over it in list order. A simple
 * layer over an opaque scene is drawn in place; other layers are rendered to a target of their own
 * and then blended or transitioned into a new scene. The geometry helpers turn one placement into
 * shader uniforms, a source map and pixel bounds, which must agree. Passes share the Compositor's
 * pool and texture store, so recycling and begin_frame come before recording, and derived masks
 * are committed only after submission.
 */
#include "zelvane/compositor/compositor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "shaders.h"
#include "zelvane/base/angles.h"
#include "zelvane/gpu/uniform_bytes.h"
#include "zelvane/render_passes/transition_table.h"

namespace zelvane::compositor {

namespace {

constexpr float kDegToRad = base::kDegreesToRadians;

// Wraps the pool as the allocator that the effect, transition and mask runners call for
// intermediate targets. It captures both arguments by reference, so the callable must not outlive
// them, and what it hands out belongs to the pool until the next recycle().
gpu::AcquireTexture pooled(Compositor& c, gpu::GpuContext& ctx) {
  return
      [&c, &ctx](std::uint32_t w, std::uint32_t h, std::string_view label) { return c.pool.acquire(ctx, w, h, label); };
}

// Binds the inputs in list order, all with the same sampler. draw_over() builds its pass by hand
// instead, because it needs blending, a region and a separate sampler for the mask.
void record(gpu::CommandEncoder& enc, std::string label, const CompositorTexture& target, std::uint32_t program,
            std::initializer_list<CompositorTexture> inputs, std::vector<std::byte> uniforms,
            gpu::SamplerKind sampler = gpu::SamplerKind::Linear) {
  gpu::RenderPass pass;
  pass.label = std::move(label);
  pass.target = target;
  pass.program = program;
  for (const auto& t : inputs) pass.inputs.push_back({t, sampler});
  pass.uniforms = std::move(uniforms);
  enc.record(std::move(pass));
}

// The byte offset of a member, checked when compiled.
consteval std::size_t at(const shaders::UniformBlock& block, std::string_view member) {
  return block.offset_of(member);
}

// Builds the uniforms of a program whose only setting written here is one integer, such as a blend
// or mask mode. The buffer has the block's full size, whatever the offset of that member.
std::vector<std::byte> u32_block(const shaders::UniformBlock& block, std::size_t offset, std::uint32_t v) {
  gpu::UniformBytes b(block.size());
  b.u32(offset, v);
  return std::move(b).take();
}

std::string missing(const std::string& key) { return "Texture '" + key + "' is not available"; }

}  // namespace

// Builds the programs into a local Compositor and returns it only when the checked steps succeed;
// the first program or mask pipeline that fails ends the work with its error.
std::expected<Compositor, std::string> create_compositor(gpu::GpuContext& context) {
  Compositor c;
  struct Program {
    // Points at the member of the local Compositor that receives the program's handle.
    std::uint32_t* slot;
    const char* label;
    const std::string& source;
    std::vector<std::string_view> samplers;
    std::string_view vertex = {};  // the shared vertex stage when empty
  };
  // The sampler names stand in the same order as the inputs that the matching pass function
  // records. Reordering one list without the other would, for example, swap base and layer in the
  // blend.
  const Program programs[] = {
      {&c.layer_pipeline, "compositor-layer-shader", shaders::layer(), {"source_texture"}, shaders::layer_vertex()},
      {&c.masked_layer_pipeline,
       "compositor-masked-layer-shader",
       shaders::masked_layer(false),
       {"source_texture", "mask_texture"},
       shaders::layer_vertex()},
      {&c.inverted_masked_layer_pipeline,
       "compositor-inverted-masked-layer-shader",
       shaders::masked_layer(true),
       {"source_texture", "mask_texture"},
       shaders::layer_vertex()},
      {&c.blend_pipeline, "compositor-blend-shader", shaders::blend(), {"base_texture", "layer_texture"}},
      {&c.mask_pipeline, "compositor-mask-shader", shaders::mask(), {"layer_texture", "mask_texture"}},
      {&c.difference_key_pipeline,
       "compositor-difference-key-shader",
       shaders::difference_key(),
       {"layer_texture", "reference_texture"}},
      {&c.transition_composite_pipeline,
       "compositor-transition-composite-shader",
       shaders::transition_composite(),
       {"scene_texture", "transitioned_texture", "layer_texture"}},
      {&c.scene_mix_pipeline,
       "compositor-scene-mix-shader",
       shaders::scene_mix(),
       {"scene_texture", "effected_texture", "mask_texture"}},
  };
  for (const Program& p : programs) {
    auto prog = context.program(p.label, p.vertex, p.source, p.samplers);
    if (!prog) return std::unexpected(prog.error());
    *p.slot = *prog;
  }
  c.effects = effects::create_effects_fullscreen_pipeline(context);
  c.transitions = transitions::build_transition_pipeline(context);
  auto masks = masks::build_mask_distance_pipeline(context);
  if (!masks) return std::unexpected(masks.error());
  c.masks = *masks;
  return c;
}

// Blits the source into a pooled target of the given size, so it also serves to bring a picture of
// another size to the frame's size.
CompositorTexture copy_texture(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                               const CompositorTexture& source, std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-copy-texture");
  gpu::blit_to_surface(ctx, enc, source, target, "compositor-blit-pass");
  return target;
}

// Finds the matrix that takes a pixel back to the unit square, for corners given as top-left,
// top-right, bottom-left, bottom-right. It first solves the forward map from (0,0), (1,0), (0,1),
// (1,1) to p0..p3 and then inverts it. The result has valid unset when the forward matrix cannot
// be inverted, and its rows must not be used then.
Homography solve_inverse_homography(std::array<float, 2> p0, std::array<float, 2> p1, std::array<float, 2> p2,
                                    std::array<float, 2> p3) {
  const float x0 = p0[0], y0 = p0[1], x1 = p1[0], y1 = p1[1];
  const float x2 = p2[0], y2 = p2[1], x3 = p3[0], y3 = p3[1];
  // These sums vanish for a parallelogram, which needs no perspective, so g and h stay 0. For the
  // trapezoid (0,0), (4,0), (1,2), (3,2), sx is -2 and sy is 0; den becomes -4, giving g = 0 and h
  // = 1. The corner (1,1) then maps to (6/2, 4/2) = (3,2), as it must.
  const float sx = x0 - x1 + x3 - x2;
  const float sy = y0 - y1 + y3 - y2;
  float g = 0, h = 0;
  constexpr float eps = 1.1920929e-7f;
  if (!(std::fabs(sx) < eps && std::fabs(sy) < eps)) {
    const float dx1 = x1 - x3, dx2 = x2 - x3, dy1 = y1 - y3, dy2 = y2 - y3;
    const float den = dx1 * dy2 - dx2 * dy1;
    // A vanishing denominator leaves g and h at 0 rather than dividing by it. NaN fails the
    // comparison and goes through the division, to be caught by the determinant test below.
    if (!(std::fabs(den) < 1e-12f)) {
      g = (sx * dy2 - sy * dx2) / den;
      h = (sy * dx1 - sx * dy1) / den;
    }
  }
  // The forward matrix is (a b c; d e f; G Hh 1). The determinant and the cofactors are taken in
  // double, since they subtract products of pixel coordinates that can be large and close to each
  // other.
  const double a = x1 - x0 + g * x1, b = x2 - x0 + h * x2, c = x0;
  const double d = y1 - y0 + g * y1, e = y2 - y0 + h * y2, f = y0;
  const double G = g, Hh = h;
  const double det = a * (e - f * Hh) + b * (f * G - d) + c * (d * Hh - e * G);
  Homography out;
  if (!(std::fabs(det) >= 1e-12)) return out;  // also rejects NaN
  out.valid = true;
  // The adjugate divided by the determinant. For a 100 by 50 rectangle at the origin, a = 100, e =
  // 50 and det = 5000, so the rows are (0.01, 0, 0), (0, 0.02, 0) and (0, 0, 1), and pixel (50,
  // 25) maps to (0.5, 0.5).
  out.rows = {{{float((e - f * Hh) / det), float((c * Hh - b) / det), float((b * f - c * e) / det)},
               {float((f * G - d) / det), float((a - c * G) / det), float((c * d - a * f) / det)},
               {float((d * Hh - e * G) / det), float((b * G - a * Hh) / det), float((a * e - b * d) / det)}}};
  return out;
}

namespace {

using Corners = std::array<std::array<float, 2>, 4>;  // top-left, top-right, bottom-left, bottom-right

// The quad's corners in pixels as the layer pass places it through a
// homography; none when it uses the rotate and scale road.
std::optional<Corners> homography_corners(const render_passes::LayerPlacement& pl, float W, float H) {
  Corners corners;
  // A corner pin takes precedence: size, centre, rotation and skew are not read then. Its points
  // are fractions of the frame, so (0.5, 0.5) in a 1920 by 1080 frame is pixel (960, 540).
  if (pl.corner_pin) {
    for (int i = 0; i < 4; ++i) corners[i] = {(*pl.corner_pin)[i].x * W, (*pl.corner_pin)[i].y * H};
  } else if (pl.skew_x_degrees != 0.0f || pl.skew_y_degrees != 0.0f) {
    const float hw = pl.size.x * 0.5f, hh = pl.size.y * 0.5f;
    const float tx = std::tan(pl.skew_x_degrees * kDegToRad);
    const float ty = std::tan(pl.skew_y_degrees * kDegToRad);
    const float r = pl.rotation_degrees * kDegToRad;
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
      // Both shears start from the unsheared corner, so neither feeds into the other, and the
      // rotation follows. With a 200 by 100 size and a 45 degree x skew, the top-left corner
      // (-100, -50) moves to x = -100 - 50 = -150 before it is rotated and centred.
      const float x = local[i][0] + tx * local[i][1];
      const float y = local[i][1] + ty * local[i][0];
      corners[i] = {pl.center.x + std::cos(r) * x - std::sin(r) * y, pl.center.y + std::sin(r) * x + std::cos(r) * y};
    }
  } else {
    return std::nullopt;
  }
  // A quad that cannot be inverted also gives none. The uniforms, the source map and the bounds
  // all ask this function, so they fall back to the rotate and scale road together.
  if (!solve_inverse_homography(corners[0], corners[1], corners[2], corners[3]).valid) return std::nullopt;
  return corners;
}

// A homography maps the unit square onto the quad of its corners only when
// that quad is convex (the turns around it all have one sign).
bool convex(const Corners& q) {
  // The corners are stored row by row, so the last two are exchanged to walk round the outline
  // instead of crossing it.
  const std::array<float, 2> ring[4] = {q[0], q[1], q[3], q[2]};
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % 4];
    const auto& c = ring[(i + 2) % 4];
    const float cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // Three corners in a line make no turn and do not count against convexity.
    if (s == 0) continue;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  // With no turn at all, as when the corners lie on one line, there is no area and the quad is not
  // convex.
  return sign != 0;
}

// The rotate and scale road's map from a pixel to the source coordinate,
// flips included.
SourceMap rotate_scale_map(const render_passes::LayerPlacement& pl) {
  const double a = static_cast<double>(pl.rotation_degrees) * (std::numbers::pi / 180.0);
  const double c = std::cos(a), s = std::sin(a);
  const double sx = pl.size.x, sy = pl.size.y, cx = pl.center.x, cy = pl.center.y;
  // Moves the centre to the origin, turns back by the rotation, divides by the size and adds 0.5.
  // Unrotated, with size 200 by 100 and centre (100, 50), the u row is (0.005, 0, 0), so x = 50
  // gives u = 0.25.
  SourceMap map{{c / sx, s / sx, 0.5 - (c * cx + s * cy) / sx}, {-s / sy, c / sy, 0.5 - (-s * cx + c * cy) / sy}};
  // Replaces a coordinate t by 1 - t within the row itself: 0.25 becomes 0.75.
  const auto flip = [](std::array<double, 3>& row) { row = {-row[0], -row[1], 1.0 - row[2]}; };
  if (pl.flip_x) flip(map.u);
  if (pl.flip_y) flip(map.v);
  return map;
}

}  // namespace

// Packs a placement into the layer block. The output must describe the same geometry as
// layer_source_map() and layer_pixel_bounds(); a change to one road has to be made in all three.
std::vector<std::byte> layer_uniform_bytes(const render_passes::CompositorLayer& layer, std::uint32_t width,
                                           std::uint32_t height) {
  const render_passes::LayerPlacement& pl = layer.placement;
  constexpr const shaders::UniformBlock& block = shaders::kLayerBlock;
  gpu::UniformBytes b(block.size());
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  b.f32(at(block, "resolution"), W);
  // Two-component members hold consecutive floats, so the second one lies 4 bytes further on.
  b.f32(at(block, "resolution") + 4, H);
  b.f32(at(block, "center"), pl.center.x);
  b.f32(at(block, "center") + 4, pl.center.y);
  b.f32(at(block, "size"), pl.size.x);
  b.f32(at(block, "size") + 4, pl.size.y);
  b.f32(at(block, "rotation_radians"), pl.rotation_degrees * kDegToRad);
  b.f32(at(block, "opacity"), layer.opacity);
  b.f32(at(block, "flip_x"), pl.flip_x ? 1.0f : 0.0f);
  b.f32(at(block, "flip_y"), pl.flip_y ? 1.0f : 0.0f);
  // NaN compares unequal to 0 and so counts as a skew, as intended.
  if (const auto corners = homography_corners(pl, W, H)) {
    // The solve is repeated for its rows; homography_corners() has already made sure that it is
    // valid. The flips are not part of these rows.
    const Homography hm = solve_inverse_homography((*corners)[0], (*corners)[1], (*corners)[2], (*corners)[3]);
    constexpr std::size_t rows[] = {at(block, "h_inv0"), at(block, "h_inv1"), at(block, "h_inv2")};
    b.f32(at(block, "use_homography"), 1.0f);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) b.f32(rows[row] + 4 * col, hm.rows[row][col]);
    }
  } else {
    // On this road the first two h_inv rows carry the affine map with its flips already applied,
    // and neither use_homography nor the third row is written.
    const SourceMap map = rotate_scale_map(pl);
    for (int col = 0; col < 3; ++col) {
      b.f32(at(block, "h_inv0") + 4 * col, static_cast<float>(map.u[col]));
      b.f32(at(block, "h_inv1") + 4 * col, static_cast<float>(map.v[col]));
    }
  }
  return std::move(b).take();
}

// Gives the pixel to source map on the CPU when it is affine, and none when the placement needs a
// perspective divide for each pixel. Like the uniforms, it depends on the frame's size only
// through a corner pin.
std::optional<SourceMap> layer_source_map(const render_passes::CompositorLayer& layer, std::uint32_t width,
                                          std::uint32_t height) {
  const render_passes::LayerPlacement& pl = layer.placement;
  const auto corners = homography_corners(pl, static_cast<float>(width), static_cast<float>(height));
  if (!corners) return rotate_scale_map(pl);
  const Homography hm = solve_inverse_homography((*corners)[0], (*corners)[1], (*corners)[2], (*corners)[3]);
  // Affine when the third row is (0, 0, w), but for rounding: a
  // parallelogram (a skew, a corner pin of one). Over pixels up to 2^15 the
  // division left out changes the coordinate by less than 1e-7 of itself.
  const auto& w = hm.rows[2];
  // With w[2] = 1 the two perspective terms may add up to about 3e-12 at most. The first test is
  // negated so that NaN is refused as well as a value near zero.
  if (!(std::fabs(w[2]) >= 1e-12f) || (std::fabs(w[0]) + std::fabs(w[1])) * 32768.0f > 1e-7f * std::fabs(w[2])) {
    return std::nullopt;
  }
  SourceMap map;
  for (int col = 0; col < 3; ++col) {
    // The third component is constant over an affine quad, so dividing by it once here replaces
    // the divide at each pixel.
    map.u[col] = static_cast<double>(hm.rows[0][col]) / w[2];
    map.v[col] = static_cast<double>(hm.rows[1][col]) / w[2];
  }
  // The shader flips after its inside test; the flip maps 0..1 onto itself.
  const auto flip = [](std::array<double, 3>& row) { row = {-row[0], -row[1], 1.0 - row[2]}; };
  if (pl.flip_x) flip(map.u);
  if (pl.flip_y) flip(map.v);
  return map;
}

// A rectangle that holds the layer's pixels, cut to the frame. It may be larger than needed but
// must not be smaller, because draw_over() draws nothing outside it. The whole frame is the answer
// when the corners cannot bound the drawn area.
gpu::PixelRect layer_pixel_bounds(const render_passes::CompositorLayer& layer, std::uint32_t width,
                                  std::uint32_t height) {
  const gpu::PixelRect whole{0, 0, width, height};
  const render_passes::LayerPlacement& pl = layer.placement;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (const auto corners = homography_corners(pl, W, H)) {
    if (!convex(*corners)) return whole;
    x0 = x1 = (*corners)[0][0];
    y0 = y1 = (*corners)[0][1];
    for (const auto& p : *corners) {
      x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
  } else {
    const float r = pl.rotation_degrees * kDegToRad;
    const float hw = std::fabs(pl.size.x) * 0.5f, hh = std::fabs(pl.size.y) * 0.5f;
    const float c = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
    // Half the extent of the turned rectangle along each axis. A 200 by 100 layer turned by 90
    // degrees has ex = 50 and ey = 100. Absolute values make the sign of the size and the quadrant
    // of the angle irrelevant.
    const float ex = c * hw + sn * hh, ey = sn * hw + c * hh;
    x0 = pl.center.x - ex, x1 = pl.center.x + ex;
    y0 = pl.center.y - ey, y1 = pl.center.y + ey;
  }
  // Must come before the conversion to integers, which has no defined result for NaN.
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return whole;
  const auto cut = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // One extra pixel on each side absorbs rounding at the edges. In a 1920 wide frame, a layer from
  // x = 860 to 1060 gives 859 to 1061, a width of 202. Clamping keeps the order of the edges, so
  // the subtractions cannot wrap, and a layer wholly outside gets a width or height of 0.
  const std::uint32_t left = cut(std::floor(x0) - 1.0f, width), right = cut(std::ceil(x1) + 1.0f, width);
  const std::uint32_t top = cut(std::floor(y0) - 1.0f, height), bottom = cut(std::ceil(y1) + 1.0f, height);
  return gpu::PixelRect{left, top, right - left, bottom - top};
}

// Flips are not tested, because they keep the edges parallel to the axes. A rotation of 360
// degrees does not count as upright, and neither does a NaN angle.
bool placed_upright(const render_passes::LayerPlacement& p) noexcept {
  return !p.corner_pin && p.skew_x_degrees == 0.0f && p.skew_y_degrees == 0.0f && p.rotation_degrees == 0.0f;
}

// Here width and height are those of the source texture, not the frame. True means one source
// texel per pixel with texel centres on pixel centres, so nearest sampling loses nothing; a flip
// mirrors centres onto centres.
bool texel_aligned(const render_passes::CompositorLayer& layer, std::uint32_t width, std::uint32_t height) {
  const render_passes::LayerPlacement& p = layer.placement;
  if (!placed_upright(p)) return false;
  if (p.size.x != static_cast<float>(width) || p.size.y != static_cast<float>(height)) return false;
  // The corner must be on a whole pixel, not the centre: a 101 wide picture centred at 50.5 starts
  // at 0 and passes, while a 100 wide one centred there starts at 0.5 and fails.
  const float left = p.center.x - p.size.x * 0.5f, top = p.center.y - p.size.y * 0.5f;
  return left == std::floor(left) && top == std::floor(top);
}

// True when nothing needs the layer in a texture of its own first. Blend mode and transitions are
// left to straight_draw(), and a matte without a source is ignored, as composite_layer() does.
bool draws_straight(const render_passes::CompositorLayer& layer) {
  return !layer.difference_key && layer.effects.empty() && !layer.mask && !(layer.matte && layer.matte->source);
}

namespace {

// The value a transition pass packs into a slot of its row (its member and
// component): the pass's scalar uniform, else the slot's default; 0 when the
// row has no such slot and `fallback` for the progress.
float packed_slot(const render_passes::TransitionPass& pass, const render_passes::TransitionRow& row,
                  std::string_view member, std::uint8_t component, float fallback = 0.0f) {
  float value = fallback;
  for (const render_passes::UniformSlot& slot : row.slots) {
    if (slot.member != member || slot.component != component) continue;
    value = slot.fallback;
    // A uniform that is present but not a scalar float leaves the slot's default in place. Should
    // several slots match, the last one decides.
    if (const auto it = pass.uniforms.find(std::string(slot.uniform)); it != pass.uniforms.end()) {
      if (const float* f = std::get_if<float>(&it->second)) value = *f;
    }
  }
  return value;
}

// The lone transition pass of a layer and its row; none for any other chain.
std::optional<std::pair<const render_passes::TransitionPass*, const render_passes::TransitionRow*>> lone_transition(
    const render_passes::CompositorLayer& layer) {
  // Exactly one chain with exactly one pass qualifies. The returned pass pointer refers into the
  // layer, which must stay alive while it is used.
  if (layer.transitions.size() != 1 || layer.transitions[0].size() != 1) return std::nullopt;
  const render_passes::TransitionPass& pass = layer.transitions[0][0];
  const render_passes::TransitionRow* row = render_passes::find_transition_row(pass.shader);
  if (row == nullptr) return std::nullopt;
  return std::pair{&pass, row};
}

float lone_progress(const render_passes::TransitionPass& pass, const render_passes::TransitionRow& row) {
  return packed_slot(pass, row, "progress", 0, 0.5f);
}

// The clip of a lone hard wipe; none for any other transition.
std::optional<WipeClip> lone_wipe_clip(const render_passes::CompositorLayer& layer) {
  const auto lone = lone_transition(layer);
  if (!lone) return std::nullopt;
  const auto& [pass, row] = *lone;
  const std::string_view id = row->id;
  const float p = lone_progress(*pass, *row);
  // Progress outside 0 to 1, NaN included, is left to the real transition pass.
  if (!(p >= 0.0f && p <= 1.0f)) return std::nullopt;
  // Every hard wipe reads its softness from scalars.x, but "linear-wipe", whose edge is always hard.
  if (id != "linear-wipe" && packed_slot(*pass, *row, "scalars", 0) > 0.0f) return std::nullopt;
  bool across = id == "wipe-left" || id == "linear-wipe";
  bool down = id == "wipe-up";
  if (id == "gradient-wipe") {
    // For this wipe the second scalar chooses the direction: above 0.5 the edge moves down,
    // otherwise across.
    const bool vertical = packed_slot(*pass, *row, "scalars", 1) > 0.5f;
    across = !vertical;
    down = vertical;
  }
  WipeClip clip;
  if (across) {
    // At p = 0.25 the layer fills the columns whose centres lie in the left quarter; "wipe-right"
    // at the same progress starts at 0.75 instead.
    clip.u1 = p;  // B where uv.x < p
  } else if (id == "wipe-right") {
    clip.u0 = 1.0f - p;  // B where uv.x > 1 - p
  } else if (down) {
    clip.v1 = p;
  } else if (id == "wipe-down") {
    clip.v0 = 1.0f - p;
  } else {
    return std::nullopt;
  }
  return clip;
}

// The samples i of an axis of n whose centre (i + 0.5) / n lies in [lo, hi),
// as the shaders compute the centre.
std::pair<std::uint32_t, std::uint32_t> samples_within(float lo, float hi, std::uint32_t n) {
  const float count = static_cast<float>(n);
  const auto centre = [&](std::uint32_t i) { return (static_cast<float>(i) + 0.5f) / count; };
  // The first sample whose centre is at or after the edge: estimated, then
  // settled by the test itself.
  const auto first_from = [&](float edge) {
    // The estimate may be one off through rounding, so the loops correct it with the very
    // comparison that defines the range. For n = 10 and an edge of 0.25 it starts at ceil(2.5 -
    // 0.5) = 2, whose centre is 0.25, and stays. The range [0, 0.25) is thus {0, 2} and [0.25, 1)
    // is {2, 10}, with no gap or overlap.
    auto i = static_cast<std::uint32_t>(std::ceil(std::clamp(edge * count - 0.5f, 0.0f, count)));
    while (i > 0 && centre(i - 1) >= edge) --i;
    while (i < n && centre(i) < edge) ++i;
    return i;
  };
  // Covers an empty or reversed range and a NaN edge alike.
  if (!(lo < hi)) return {0, 0};
  const std::uint32_t from = first_from(lo), to = first_from(hi);
  if (to <= from) return {0, 0};
  return {from, to};
}

}  // namespace

// The progress of a layer whose only transition is a plain cross dissolve, which straight_draw()
// can turn into an opacity factor; none otherwise.
std::optional<float> lone_dissolve_progress(const render_passes::CompositorLayer& layer) {
  const auto lone = lone_transition(layer);
  if (!lone) return std::nullopt;
  static const render_passes::TransitionRow* const dissolve = render_passes::find_transition_row("cross-dissolve");
  // Rows are compared by their glsl rather than their id, so a transition under another name with
  // the same shader qualifies too.
  if (dissolve == nullptr || lone->second->glsl != dissolve->glsl) return std::nullopt;
  // The progress exactly as the transition pass would pack it.
  const float p = lone_progress(*lone->first, *lone->second);
  if (!(p >= 0.0f && p <= 1.0f)) return std::nullopt;
  return p;
}

// Turns the clip's fractions of the frame into whole pixels. An empty span on either axis gives an
// empty rectangle, which makes draw_over() skip the layer.
gpu::PixelRect WipeClip::samples(std::uint32_t width, std::uint32_t height) const noexcept {
  const auto [x0, x1] = samples_within(u0, u1, width);
  const auto [y0, y1] = samples_within(v0, v1, height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Decides whether a layer can be drawn with fixed blending directly into the scene, and with what
// opacity factor and clip. It looks at the layer alone; the caller must also know that the scene
// is opaque.
std::optional<StraightDraw> straight_draw(const render_passes::CompositorLayer& layer) {
  if (!draws_straight(layer)) return std::nullopt;
  if (layer.transitions.empty()) {
    // Only mode 0 matches the fixed blending of an in-place draw. The mode is not tested for
    // layers with transitions, since composite_transitioned() does not read it either.
    if (layer.blend_mode != 0) return std::nullopt;
    return StraightDraw{};
  }
  // A dissolve at progress 0.3 becomes a draw at 0.3 times the layer's opacity, and a hard wipe
  // becomes a full-opacity draw inside its clip. Other transitions take the general road.
  if (const auto p = lone_dissolve_progress(layer)) return StraightDraw{*p, std::nullopt};
  if (auto clip = lone_wipe_clip(layer)) return StraightDraw{1.0f, *clip};
  return std::nullopt;
}

// Renders the source at its placement, with the layer's opacity, into a target that covers the
// whole frame. Sampling is linear because the picture may be scaled or turned.
void layer_pass(Compositor& c, gpu::GpuContext&, gpu::CommandEncoder& enc, const CompositorTexture& source,
                const CompositorTexture& target, std::uint32_t width, std::uint32_t height,
                const render_passes::CompositorLayer& layer) {
  record(enc, "compositor-layer-pass", target, c.layer_pipeline, {source}, layer_uniform_bytes(layer, width, height));
}

// The result goes to a new target because a pass cannot read the scene while writing it; the
// caller then takes the returned texture as its scene.
CompositorTexture blend_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                             const CompositorTexture& base, const CompositorTexture& layer, std::uint32_t blend_mode,
                             std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-blended-texture");
  record(enc, "compositor-blend-pass", target, c.blend_pipeline, {base, layer},
         u32_block(shaders::kBlendBlock, at(shaders::kBlendBlock, "blend_mode"), blend_mode));
  return target;
}

// The mode numbers are the shader's own: composite_layer() passes 0 for a plain mask, 2 for an
// inverted one, and a matte's mode as it stands. Both inputs must already have the target's size.
CompositorTexture mask_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                            const CompositorTexture& layer, const CompositorTexture& mask, std::uint32_t mode,
                            std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-masked-texture");
  // Both inputs are the target's size and are read at texel centres, where
  // nearest sampling gives the very texel that linear sampling gives, for
  // about half the cost on a software rasteriser.
  record(enc, "compositor-mask-pass", target, c.mask_pipeline, {layer, mask},
         u32_block(shaders::kMaskBlock, at(shaders::kMaskBlock, "mode"), mode), gpu::SamplerKind::Nearest);
  return target;
}

// Expects the layer and the reference to have been placed alike, so that the two can be compared
// pixel by pixel.
CompositorTexture difference_key_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                      const CompositorTexture& layer, const CompositorTexture& reference,
                                      float threshold, float smoothness, std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-difference-keyed-texture");
  constexpr const shaders::UniformBlock& block = shaders::kDifferenceKeyBlock;
  gpu::UniformBytes b(block.size());
  b.f32(at(block, "threshold"), threshold);
  b.f32(at(block, "smoothness"), smoothness);
  record(enc, "compositor-difference-key-pass", target, c.difference_key_pipeline, {layer, reference},
         std::move(b).take());
  return target;
}

CompositorTexture transition_composite_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                            const CompositorTexture& scene, const CompositorTexture& transitioned,
                                            const CompositorTexture& layer, std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-transition-composite");
  record(enc, "transition-composite-pass", target, c.transition_composite_pipeline, {scene, transitioned, layer}, {});
  return target;
}

// Mixes the untouched scene with its effected copy. A mask_mode of 0 means that no mask applies, 1
// a plain and 2 an inverted one; these differ from the modes of mask_pass(), where a plain mask is
// 0.
CompositorTexture scene_mix_pass(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                 const CompositorTexture& scene, const CompositorTexture& effected,
                                 const CompositorTexture& mask, float opacity, std::uint32_t mask_mode,
                                 std::uint32_t width, std::uint32_t height) {
  auto target = c.pool.acquire(ctx, width, height, "compositor-scene-mix");
  constexpr const shaders::UniformBlock& block = shaders::kSceneMixBlock;
  gpu::UniformBytes b(block.size());
  b.f32(at(block, "opacity"), opacity);
  b.u32(at(block, "mask_mode"), mask_mode);
  record(enc, "compositor-scene-mix-pass", target, c.scene_mix_pipeline, {scene, effected, mask}, std::move(b).take());
  return target;
}

// Runs the chains in order, each reading the output of the one before. An empty list yields a
// plain copy. On failure the encoder may already hold some of the passes, so the caller must give
// up the frame.
std::expected<CompositorTexture, std::string> apply_layer_effects(
    Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc, const CompositorTexture& source, std::uint32_t width,
    std::uint32_t height, const std::vector<render_passes::EffectChain>& chains) {
  // Starting from a copy gives the first chain an input of exactly the working size and keeps the
  // source out of the chains; composite_adjustment() still needs the unaltered scene for its mix.
  CompositorTexture cur = copy_texture(c, ctx, enc, source, width, height);
  const auto acquire = pooled(c, ctx);
  for (const render_passes::EffectChain& chain : chains) {
    effects::EffectInput input{cur, chain, width, height};
    auto out = effects::run_effect_chain(c.effects, ctx, enc, input, acquire);
    if (!out) return std::unexpected("Failed to apply effects: " + out.error());
    cur = *out;
  }
  return cur;
}

// Returns the mask's coverage at exactly width by height on every successful path, which the
// nearest sampling in mask_pass() and draw_over() relies on. Inversion is left to the caller, so a
// plain and an inverted use share one feathered texture.
std::expected<CompositorTexture, std::string> apply_layer_masks(Compositor& c, gpu::GpuContext& ctx,
                                                                gpu::CommandEncoder& enc, std::uint32_t width,
                                                                std::uint32_t height,
                                                                const render_passes::LayerMask& mask) {
  const CompositorTexture* m = c.store.find(mask.texture_key);
  if (m == nullptr) return std::unexpected(missing(mask.texture_key));
  if (mask.feather > 0.0f) {
    // The feathered coverage depends only on the mask's pixels, the feather
    // and the size: it is kept in the store and computed again only when one
    // of them changes.
    const std::uint64_t variant = std::bit_cast<std::uint32_t>(mask.feather);
    // The lookup above succeeded, so the signature is present. The size is packed as width in the
    // upper and height in the lower 32 bits, then multiplied to spread it before it is combined
    // with the signature; a change of either makes the kept coverage miss.
    const std::uint64_t inputs =
        *c.store.content_signature(mask.texture_key) ^ ((std::uint64_t{width} << 32 | height) * 0xff51afd7ed558ccdULL);
    if (const CompositorTexture* kept = c.store.find_derived(mask.texture_key, variant, inputs)) return *kept;
    const CompositorTexture source = *m;
    CompositorTexture output;
    // Asking for the old texture also stops it from counting, which matters because its pixels are
    // about to be overwritten for different inputs. It is reused only at the same size.
    if (CompositorTexture* old = c.store.reuse_derived(mask.texture_key, variant);
        old != nullptr && old->width() == width && old->height() == height) {
      output = *old;
    } else {
      // Created outside the pool on purpose: this texture has to survive into later frames, and a
      // pooled target would be handed out again after recycle().
      output = ctx.create_texture(width, height, "masks-feather-output");
    }
    masks::record_mask_feather(c.masks, ctx, enc, source, output, mask.feather, pooled(c, ctx), &c.mask_pixels);
    // Stays pending until composite_frame() has submitted the pass that fills it.
    c.store.insert_derived(mask.texture_key, variant, inputs, output);
    return output;
  }
  // A mask that already fits is handed back as the stored texture itself, so callers may read but
  // must not draw into the result.
  if (m->width() == width && m->height() == height) return *m;
  CompositorTexture source = *m;
  return copy_texture(c, ctx, enc, source, width, height);
}

// Renders one layer to a frame-sized texture in a fixed order: placement, difference key, effects,
// mask, matte. Blend mode and transitions are not read here, which also holds for a matte's
// source, since that goes through this same function. Each stage replaces L by a new target.
std::expected<CompositorTexture, std::string> composite_layer(Compositor& c, gpu::GpuContext& ctx,
                                                              gpu::CommandEncoder& enc, std::uint32_t width,
                                                              std::uint32_t height,
                                                              const render_passes::CompositorLayer& layer) {
  const CompositorTexture* found = c.store.find(layer.texture_key);
  if (found == nullptr) return std::unexpected(missing(layer.texture_key));
  const CompositorTexture source = *found;
  CompositorTexture L = c.pool.acquire(ctx, width, height, "compositor-layer");
  layer_pass(c, ctx, enc, source, L, width, height, layer);
  if (layer.difference_key) {
    const auto& key = *layer.difference_key;
    const CompositorTexture* ref = c.store.find(key.reference_key);
    if (ref == nullptr) return std::unexpected(missing(key.reference_key));
    const CompositorTexture reference = *ref;
    auto placed = c.pool.acquire(ctx, width, height, "compositor-difference-reference");
    // Uses the layer's own placement and opacity for the reference, so that equal source pixels
    // land on the same place with the same strength.
    layer_pass(c, ctx, enc, reference, placed, width, height, layer);
    L = difference_key_pass(c, ctx, enc, L, placed, key.threshold, key.smoothness, width, height);
  }
  if (!layer.effects.empty()) {
    auto e = apply_layer_effects(c, ctx, enc, L, width, height, layer.effects);
    if (!e) return e;
    L = *e;
  }
  if (layer.mask) {
    auto m = apply_layer_masks(c, ctx, enc, width, height, *layer.mask);
    if (!m) return m;
    L = mask_pass(c, ctx, enc, L, *m, layer.mask->inverted ? 2u : 0u, width, height);
  }
  if (layer.matte && layer.matte->source) {
    // The matte's source is a full layer and may have a matte of its own, so the recursion goes as
    // deep as the nesting, and a missing texture at any depth fails the frame.
    auto t = composite_layer(c, ctx, enc, width, height, *layer.matte->source);
    if (!t) return t;
    L = mask_pass(c, ctx, enc, L, *t, static_cast<std::uint32_t>(layer.matte->mode), width, height);
  }
  return L;
}

namespace {

// The scene of one frame as it is recorded, and whether every pixel of it is
// known to be opaque (the condition of the straight draws).
struct Scene {
  CompositorTexture texture;
  // Enables in-place drawing in composite_item(). It may be false for a scene that happens to be
  // opaque, at the cost of speed, but must not be true for one that is not.
  bool opaque = false;
};

// Takes the frame's ready-made base picture when it has one and the upload succeeds; otherwise the
// same target is cleared to the background.
Scene begin_scene(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc, const CompositorFrame& frame) {
  Scene scene{c.pool.acquire(ctx, frame.width, frame.height, "compositor-cleared-texture"), false};
  if (frame.base && frame.base->pixels && ctx.upload_rgba8(scene.texture, *frame.base->pixels)) {
    // The uploaded pixels are not inspected, so whoever supplies a base must make sure that it is
    // opaque.
    scene.opaque = true;
    return scene;
  }
  gpu::RenderPass clear;
  clear.label = "compositor-clear-pass";
  clear.target = scene.texture;
  clear.clear = frame.background;
  enc.record(std::move(clear));
  scene.opaque = frame.background[3] >= 1.0f;
  return scene;
}


// A frame-sized mask's coverage for a straight draw, inverted or not.
struct DrawMask {
  // Must have the frame's size, because it is read with nearest sampling; apply_layer_masks()
  // provides that.
  CompositorTexture texture;
  bool inverted = false;
};

// The layer drawn over the scene inside its bounds (and its wipe's clip),
// its opacity scaled, through the mask when there is one.
std::expected<void, std::string> draw_over(Compositor& c, gpu::CommandEncoder& enc, Scene& scene,
                                           const render_passes::CompositorLayer& layer, const StraightDraw& straight,
                                           std::uint32_t W, std::uint32_t H,
                                           const std::optional<DrawMask>& mask = std::nullopt) {
  const CompositorTexture* found = c.store.find(layer.texture_key);
  if (found == nullptr) return std::unexpected(missing(layer.texture_key));
  gpu::PixelRect region = layer_pixel_bounds(layer, W, H);
  if (straight.clip) region = gpu::intersection(region, straight.clip->samples(W, H));
  // Nothing of the layer shows, for instance when it lies outside the frame or its wipe has just
  // begun. That counts as success and leaves the scene as it is.
  if (region.empty()) return {};
  std::vector<std::byte> uniforms = layer_uniform_bytes(layer, W, H);
  if (straight.opacity_scale != 1.0f) {
    // Patched into the finished block, so the layer itself need not be copied. A layer at 0.8
    // halfway through a dissolve is drawn at 0.4.
    const float opacity = layer.opacity * straight.opacity_scale;
    std::memcpy(uniforms.data() + at(shaders::kLayerBlock, "opacity"), &opacity, 4);
  }
  gpu::RenderPass pass;
  pass.label = "compositor-layer-over-pass";
  // Draws into the current scene texture, so no new target is needed. The opaque flag stays set,
  // since blending over an opaque scene leaves it opaque.
  pass.target = scene.texture;
  pass.blend = true;
  pass.program = !mask ? c.layer_pipeline : mask->inverted ? c.inverted_masked_layer_pipeline : c.masked_layer_pipeline;
  pass.inputs.push_back({*found, texel_aligned(layer, found->width(), found->height()) ? gpu::SamplerKind::Nearest
                                                                                       : gpu::SamplerKind::Linear});
  if (mask) pass.inputs.push_back({mask->texture, gpu::SamplerKind::Nearest});
  pass.uniforms = std::move(uniforms);
  pass.regions.push_back(region);
  enc.record(std::move(pass));
  return {};
}

// Applies effects to everything composited so far rather than to a picture of its own, then mixes
// the result back by opacity and mask.
std::expected<void, std::string> composite_adjustment(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                                      Scene& scene, const AdjustmentLayer& adj, std::uint32_t W,
                                                      std::uint32_t H) {
  auto effected = apply_layer_effects(c, ctx, enc, scene.texture, W, H, adj.effects);
  if (!effected) return std::unexpected(effected.error());
  // Effects may change alpha, so later layers can no longer rely on an opaque scene and take the
  // general road.
  scene.opaque = false;
  if (adj.opacity >= 1.0f && !adj.mask) {
    scene.texture = *effected;
    return {};
  }
  std::uint32_t mask_mode = 0;
  // The mix program has three inputs, so without a mask the effected scene fills the third one;
  // mode 0 goes with it.
  CompositorTexture m = *effected;
  if (adj.mask) {
    auto mm = apply_layer_masks(c, ctx, enc, W, H, *adj.mask);
    if (!mm) return std::unexpected(mm.error());
    m = *mm;
    mask_mode = adj.mask->inverted ? 2u : 1u;
  }
  // With the arguments in this order a NaN opacity ends up as 0, because the comparison inside
  // std::max fails and the first argument is returned.
  const float opacity = std::min(1.0f, std::max(0.0f, adj.opacity));
  scene.texture = scene_mix_pass(c, ctx, enc, scene.texture, *effected, m, opacity, mask_mode, W, H);
  return {};
}

// Runs the layer's transition chains from the scene to the layer and then composites the outcome
// with both. It needs at least one chain, which the caller checks; otherwise the transitioned
// texture would be empty.
std::expected<void, std::string> composite_transitioned(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                                        Scene& scene, const render_passes::CompositorLayer& layer,
                                                        const CompositorTexture& lt, std::uint32_t W, std::uint32_t H) {
  // Every pass writes a new pooled target, so the scene and the layer are
  // read in place.
  CompositorTexture a = scene.texture, b = lt, transitioned;
  const auto acquire = pooled(c, ctx);
  for (const render_passes::TransitionChain& chain : layer.transitions) {
    transitions::TransitionInput input{a, b, chain, W, H};
    auto out = transitions::run_transition_passes(c.transitions, ctx, enc, input, acquire);
    if (!out) return std::unexpected("Failed to apply transitions: " + out.error());
    // A following chain gets this output on both sides, so it works on the result so far and not
    // on the scene and the layer again.
    a = *out;
    b = *out;
    transitioned = *out;
  }
  scene.texture = transition_composite_pass(c, ctx, enc, scene.texture, transitioned, lt, W, H);
  scene.opaque = false;
  return {};
}

// Chooses the cheapest road for an item: an in-place draw, an in-place draw through a mask, or a
// separate texture followed by a transition or blend. The roads must look the same, so a new layer
// feature has to be ruled out of the straight ones or handled there.
std::expected<void, std::string> composite_item(Compositor& c, gpu::GpuContext& ctx, gpu::CommandEncoder& enc,
                                                Scene& scene, const FrameLayer& item, std::uint32_t W,
                                                std::uint32_t H) {
  if (const auto* adj = std::get_if<AdjustmentLayer>(&item))
    return composite_adjustment(c, ctx, enc, scene, *adj, W, H);
  const auto& layer = std::get<render_passes::CompositorLayer>(item);
  if (scene.opaque) {
    if (const auto straight = straight_draw(layer)) return draw_over(c, enc, scene, layer, *straight, W, H);
    // The conditions of draws_straight() except for the mask, which can be applied within the same
    // draw.
    if (layer.mask && !layer.difference_key && layer.effects.empty() && !(layer.matte && layer.matte->source)) {
      // straight_draw() refuses a masked layer, so it is asked about a copy without the mask. The
      // original still supplies the mask's settings.
      render_passes::CompositorLayer unmasked = layer;
      unmasked.mask.reset();
      if (const auto straight = straight_draw(unmasked)) {
        // The texture is looked up first, so that a missing one fails as the
        // layer pass would.
        if (c.store.find(layer.texture_key) == nullptr) return std::unexpected(missing(layer.texture_key));
        auto m = apply_layer_masks(c, ctx, enc, W, H, *layer.mask);
        if (!m) return std::unexpected(m.error());
        return draw_over(c, enc, scene, unmasked, *straight, W, H, DrawMask{*m, layer.mask->inverted});
      }
    }
  }
  auto lt = composite_layer(c, ctx, enc, W, H, layer);
  if (!lt) return std::unexpected(lt.error());
  // Transitions take the place of the blend here: a layer that has them is composited without its
  // blend mode.
  if (!layer.transitions.empty()) return composite_transitioned(c, ctx, enc, scene, layer, *lt, W, H);
  scene.texture = blend_pass(c, ctx, enc, scene.texture, *lt, layer.blend_mode, W, H);
  return {};
}

}  // namespace

// Records and submits one frame and returns the finished scene. A failed item ends the frame
// before anything is submitted. The returned texture can be a pool target, so it must be used or
// copied before the next call, whose recycle() makes it available for overwriting.
std::expected<CompositorTexture, std::string> composite_frame(Compositor& c, gpu::GpuContext& ctx,
                                                              const CompositorFrame& frame) {
  // Must come before the first acquire(), or targets of this frame would be marked idle while
  // still in use. begin_frame() then drops masks that a failed earlier frame left pending.
  c.pool.recycle();
  c.store.begin_frame();
  gpu::CommandEncoder enc("compositor-frame-encoder");
  Scene scene = begin_scene(c, ctx, enc, frame);
  for (const FrameLayer& item : frame.layers) {
    if (auto done = composite_item(c, ctx, enc, scene, item, frame.width, frame.height); !done) {
      return std::unexpected(std::move(done).error());
    }
  }
  ctx.submit(std::move(enc));
  // Only now do the feathered masks recorded above count. Committed before the submit, or after a
  // failure, they would be found later although nothing had filled them.
  c.store.commit_derived();
  return scene.texture;
}

}  // namespace zelvane::compositor
