// Frames of straight pictures composited as yuv420p planes on the host, with
// the plane passes' sampling and blending.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "host_bands.h"
#include "plane_rows.h"
#include "zelvane/compositor/compositor.h"

namespace zelvane::compositor {
namespace {

using detail::kRows;

// One axis of a layer's plane on the host: the target pixels whose centres
// fall on the picture (from, to), and for each the texels it reads and the
// weight of the second in 1/256 (0 for the nearest texel).
struct Taps {
  std::uint32_t from = 0, to = 0;
  std::vector<std::int32_t> first, second, weight;
  bool run = false;  // nearest texels one after the other
};

// `scale` maps a plane pixel to frame pixels. A pixel whose centre lies on
// the picture's span lo..hi (frame pixels, edges included) reads it at the
// source coordinate a * p + b (0..1 across the picture), as the pass does.
Taps axis_taps(std::uint32_t begin, std::uint32_t end, double scale, double lo, double hi, float a, float b,
               std::uint32_t texels, bool linear) {
  Taps t;
  const auto clamp = [&](float i) { return static_cast<std::int32_t>(std::clamp(i, 0.0f, texels - 1.0f)); };
  for (std::uint32_t x = begin; x < end; ++x) {
    const double p = (x + 0.5) * scale;
    if (!(p >= lo && p <= hi)) {
      if (t.to != 0) break;  // what is inside is one run
      continue;
    }
    const float u = std::clamp(a * static_cast<float>(p) + b, 0.0f, 1.0f);
    if (t.to == 0) t.from = x;
    t.to = x + 1;
    const float s = u * static_cast<float>(texels);
    if (linear) {
      const float c = s - 0.5f, f = std::floor(c);
      t.first.push_back(clamp(f));
      t.second.push_back(clamp(f + 1.0f));
      t.weight.push_back(static_cast<std::int32_t>(std::lround((c - f) * 256.0f)));
    } else {
      t.first.push_back(clamp(std::floor(s)));
      t.second.push_back(t.first.back());
      t.weight.push_back(0);
    }
  }
  t.run = !linear;
  for (std::size_t i = 1; t.run && i < t.first.size(); ++i) t.run = t.first[i] == t.first[i - 1] + 1;
  return t;
}

// Source rows interpolated across by the taps (in 1/256 of a code), the
// last two kept: neighbouring target rows read the same source rows.
class TapRows {
 public:
  TapRows(const std::uint8_t* plane, std::uint32_t stride, const Taps& xs) : plane_(plane), stride_(stride), xs_(xs) {
    for (auto& v : values_) v.resize(xs.first.size());
  }
  // Row r, never evicting row `keep`.
  const std::int32_t* row(std::int32_t r, std::int32_t keep) {
    if (rows_[0] == r) return values_[0].data();
    if (rows_[1] == r) return values_[1].data();
    const int slot = rows_[0] == keep ? 1 : 0;
    rows_[slot] = r;
    const std::uint8_t* src = plane_ + static_cast<std::size_t>(r) * stride_;
    std::int32_t* out = values_[slot].data();
    const std::size_t n = xs_.first.size();
    if (xs_.run && n != 0) {
      const std::uint8_t* from = src + xs_.first[0];
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) out[i] = from[i] * 256;
      return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t w = xs_.weight[i];
      out[i] = src[xs_.first[i]] * (256 - w) + src[xs_.second[i]] * w;
    }
    return out;
  }

 private:
  const std::uint8_t* plane_;
  std::uint32_t stride_;
  const Taps& xs_;
  std::int32_t rows_[2] = {-1, -1};
  std::vector<std::int32_t> values_[2];
};

// One target row over its taps: the value interpolated between two tap rows
// (by wy in 1/256), blended at its alpha (interpolated alike, times
// `opacity`; `opacity` alone without alpha rows).
void blend_row(std::uint8_t* __restrict out, const std::int32_t* __restrict v0, const std::int32_t* __restrict v1,
               const std::int32_t* __restrict a0, const std::int32_t* __restrict a1, std::int32_t wy, float opacity,
               std::size_t n) {
  constexpr float kUnit = 1.0f / (255.0f * 65536.0f);
  const std::int32_t wy0 = 256 - wy;
  // v and a lie in 0..1 (opacity is at most 1), so the sum lies in 0..255.5:
  // no clamp.
  if (a0 == nullptr) {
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
  TapRows values(value, stride, xs);
  std::optional<TapRows> alphas;
  if (alpha != nullptr) alphas.emplace(alpha, stride, xs);
  for (std::uint32_t y = ys.from; y < ys.to; ++y) {
    const std::size_t j = y - ys.from;
    const std::int32_t r0 = ys.first[j], r1 = ys.second[j];
    const std::int32_t* v0 = values.row(r0, r1);
    const std::int32_t* v1 = values.row(r1, r0);
    const std::int32_t* a0 = alphas ? alphas->row(r0, r1) : nullptr;
    const std::int32_t* a1 = alphas ? alphas->row(r1, r0) : nullptr;
    blend_row(target + std::size_t{y} * target_stride + xs.from, v0, v1, a0, a1, ys.weight[j], opacity,
              xs.first.size());
  }
}

// A picture plane (`value`, and `alpha` or none for an opaque one, sw x sh)
// blended at `opacity` over the target plane's samples in `r` through an
// affine source map, bilinear with weights in 1/256 as the passes sample
// (`scale` maps a plane sample to frame pixels).
void blend_affine_on_host(std::uint8_t* target, std::uint32_t target_stride, gpu::PixelRect r, double scale,
                          const SourceMap& map, const std::uint8_t* value, const std::uint8_t* alpha, std::uint32_t sw,
                          std::uint32_t sh, float opacity) {
  constexpr float kUnit = 1.0f / (255.0f * 65536.0f);
  const float fw = static_cast<float>(sw), fh = static_cast<float>(sh);
  const auto texel = [](float c, std::uint32_t n) {
    return static_cast<std::size_t>(std::clamp(c, 0.0f, static_cast<float>(n) - 1.0f));
  };
  for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
    const double py = (y + 0.5) * scale;
    const double u_row = map.u[1] * py + map.u[2], v_row = map.v[1] * py + map.v[2];
    std::uint8_t* out = target + std::size_t{y} * target_stride;
    for (std::uint32_t x = r.x; x < r.x + r.width; ++x) {
      const double px = (x + 0.5) * scale;
      const auto u = static_cast<float>(map.u[0] * px + u_row), v = static_cast<float>(map.v[0] * px + v_row);
      if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
      const float cx = u * fw - 0.5f, cy = v * fh - 0.5f;
      const float fx = std::floor(cx), fy = std::floor(cy);
      const auto wx = static_cast<std::int32_t>(std::lround((cx - fx) * 256.0f));
      const auto wy = static_cast<std::int32_t>(std::lround((cy - fy) * 256.0f));
      const std::size_t x0 = texel(fx, sw), x1 = texel(fx + 1.0f, sw);
      const std::size_t y0 = texel(fy, sh) * sw, y1 = texel(fy + 1.0f, sh) * sw;
      const auto bilinear = [&](const std::uint8_t* p) {
        const std::int32_t top = p[y0 + x0] * (256 - wx) + p[y0 + x1] * wx;
        const std::int32_t bottom = p[y1 + x0] * (256 - wx) + p[y1 + x1] * wx;
        return static_cast<float>(top * (256 - wy) + bottom * wy);
      };
      const float a = alpha == nullptr ? opacity : bilinear(alpha) * opacity * kUnit;
      const float c = bilinear(value) * (255.0f * kUnit);
      out[x] =
          static_cast<std::uint8_t>(static_cast<std::int32_t>(c * a + static_cast<float>(out[x]) * (1.0f - a) + 0.5f));
    }
  }
}

// One layer over the three planes of `out`.
void draw_on_host(std::uint8_t* out, const render_passes::CompositorLayer& layer, const StraightDraw& straight,
                  const HostPicture& picture, float opacity, std::uint32_t W, std::uint32_t H) {
  const render_passes::LayerPlacement& pl = layer.placement;
  const bool upright = placed_upright(pl);
  const std::optional<SourceMap> map = upright ? std::nullopt : layer_source_map(layer, W, H);
  // The pass's map from a frame pixel to the source coordinate, flips included.
  const double sx = pl.size.x, sy = pl.size.y;
  double ua = 1.0 / sx, ub = 0.5 - pl.center.x / sx, va = 1.0 / sy, vb = 0.5 - pl.center.y / sy;
  if (pl.flip_x) ua = -ua, ub = 1.0 - ub;
  if (pl.flip_y) va = -va, vb = 1.0 - vb;
  const double hw = std::fabs(sx) * 0.5, hh = std::fabs(sy) * 0.5;
  const double left = pl.center.x - hw, right = pl.center.x + hw, top = pl.center.y - hh, bottom = pl.center.y + hh;
  const std::uint32_t pw = picture.width, ph = picture.height;
  const bool aligned = texel_aligned(layer, pw, ph);
  const bool even = std::fmod(pl.center.x - pl.size.x * 0.5f, 2.0f) == 0.0f &&
                    std::fmod(pl.center.y - pl.size.y * 0.5f, 2.0f) == 0.0f;
  const std::uint8_t* bytes = picture.bytes->data();
  std::size_t target_at = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    const std::uint32_t tw = W >> shift, th = H >> shift;
    const gpu::PixelRect r = gpu::intersection(detail::plane_region(layer, straight, plane, W, H), {0, 0, tw, th});
    const std::uint8_t* value = nullptr;
    const std::uint8_t* alpha = nullptr;
    std::uint32_t sw = pw, sh = ph;
    bool linear = true;
    if (picture.planar) {
      sw = pw >> shift, sh = ph >> shift;
      value = bytes + (plane == 0 ? 0 : std::size_t{pw} * ph + (plane == 2 ? std::size_t{sw} * sh : 0));
      linear = !(aligned && (plane == 0 || even));
    } else {
      value = bytes + static_cast<std::size_t>(plane) * pw * ph;
      if (!picture.opaque) alpha = bytes + std::size_t{3} * pw * ph;
      linear = !(plane == 0 && aligned);
    }
    const double scale = 1 << shift;
    if (map) {
      if (!r.empty()) blend_affine_on_host(out + target_at, tw, r, scale, *map, value, alpha, sw, sh, opacity);
    } else {
      const Taps xs =
          axis_taps(r.x, r.x + r.width, scale, left, right, static_cast<float>(ua), static_cast<float>(ub), sw, linear);
      const Taps ys = axis_taps(r.y, r.y + r.height, scale, top, bottom, static_cast<float>(va), static_cast<float>(vb),
                                sh, linear);
      if (xs.to > xs.from && ys.to > ys.from) blend_on_host(out + target_at, tw, xs, ys, value, alpha, sw, opacity);
    }
    target_at += std::size_t{tw} * th;
  }
}
}  // namespace

bool draws_on_host(const render_passes::CompositorLayer& layer) {
  const render_passes::LayerPlacement& p = layer.placement;
  if (!straight_draw(layer)) return false;
  if (!(std::isfinite(p.center.x) && std::isfinite(p.center.y) && std::isfinite(p.size.x) && std::isfinite(p.size.y) &&
        p.size.x != 0.0f && p.size.y != 0.0f)) {
    return false;
  }
  if (placed_upright(p)) return true;
  // Turned and sheared pictures are drawn through their affine map (the
  // frame's size matters to corner pins alone, which may be perspectives).
  return !p.corner_pin && std::isfinite(p.rotation_degrees) && layer_source_map(layer, 1, 1).has_value();
}

bool host_picture_sized(const HostPicture& picture) noexcept {
  const std::size_t n = std::size_t{picture.width} * picture.height;
  return picture.bytes && n != 0 &&
         (picture.planar ? picture.width % 2 == 0 && picture.height % 2 == 0 && picture.bytes->size() == n + n / 2
                         : picture.bytes->size() == 4 * n);
}

HostPicture host_picture_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  if (rgba.size() < 4 * n) return {};
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(4 * n);
  // Each row's term of each channel value, in codes.
  std::array<std::array<std::array<float, 256>, 3>, 3> terms{};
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
      out[plane * n + i] = static_cast<std::uint8_t>(std::clamp(code, 0.0f, 255.0f) + 0.5f);
    }
    out[3 * n + i] = px[3];
    opaque = opaque && px[3] == 255;
  }
  return HostPicture{std::move(bytes), width, height, false, opaque};
}

namespace {

// One chroma row widened to the luma's width: sample x between the chroma
// samples around (x + 0.5) / 2 - 0.5.
void widen_chroma(const std::uint8_t* row, std::uint32_t half, float* out) {
  for (std::uint32_t j = 0; j < half; ++j) {
    const float here = row[j], left = row[j == 0 ? 0 : j - 1], right = row[j + 1 == half ? j : j + 1];
    out[2 * j] = 0.75f * here + 0.25f * left;
    out[2 * j + 1] = 0.75f * here + 0.25f * right;
  }
}

// One row of RGBA from its luma and its widened chroma rows, the nearer at
// 3/4: BT.709 video range to full-range RGB.
void rgba_row(const std::uint8_t* __restrict luma, const float* __restrict u_near, const float* __restrict u_far,
              const float* __restrict v_near, const float* __restrict v_far, std::uint8_t* __restrict out,
              std::uint32_t width) {
  constexpr float kY = 255.0f / 219.0f, kC = 255.0f / 224.0f;
  constexpr float kR = 0.2126f, kB = 0.0722f, kG = 1.0f - kR - kB;
  constexpr float rv = 2.0f * (1.0f - kR) * kC, bu = 2.0f * (1.0f - kB) * kC;
  constexpr float gu = 2.0f * kB * (1.0f - kB) / kG * kC, gv = 2.0f * kR * (1.0f - kR) / kG * kC;
#pragma omp simd
  for (std::uint32_t x = 0; x < width; ++x) {
    const float l = (static_cast<float>(luma[x]) - 16.0f) * kY;
    const float u = 0.75f * u_near[x] + 0.25f * u_far[x] - 128.0f;
    const float v = 0.75f * v_near[x] + 0.25f * v_far[x] - 128.0f;
    out[4 * x] = static_cast<std::uint8_t>(std::clamp(l + rv * v, 0.0f, 255.0f) + 0.5f);
    out[4 * x + 1] = static_cast<std::uint8_t>(std::clamp(l - gu * u - gv * v, 0.0f, 255.0f) + 0.5f);
    out[4 * x + 2] = static_cast<std::uint8_t>(std::clamp(l + bu * u, 0.0f, 255.0f) + 0.5f);
    out[4 * x + 3] = 255;
  }
}

}  // namespace

std::vector<std::uint8_t> rgba_from_planes(std::span<const std::uint8_t> planes, std::uint32_t width,
                                           std::uint32_t height) {
  const std::size_t luma = std::size_t{width} * height;
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 || planes.size() != luma + luma / 2) return {};
  const std::uint32_t half_w = width / 2, half_h = height / 2;
  const std::uint8_t* y_plane = planes.data();
  const std::uint8_t* u_plane = y_plane + luma;
  const std::uint8_t* v_plane = u_plane + luma / 4;
  std::vector<std::uint8_t> out(luma * 4);
  // By pairs of rows, which share their nearer chroma row: each chroma row
  // is widened once per band.
  detail::in_bands(half_h, std::size_t{width} * 8, [&](std::uint32_t from, std::uint32_t to) {
    std::vector<float> rows(std::size_t{width} * 6);
    float* u[3] = {rows.data(), rows.data() + width, rows.data() + 2 * width};
    float* v[3] = {rows.data() + 3 * width, rows.data() + 4 * width, rows.data() + 5 * width};
    const auto widen = [&](std::uint32_t k, int slot) {
      widen_chroma(u_plane + std::size_t{k} * half_w, half_w, u[slot]);
      widen_chroma(v_plane + std::size_t{k} * half_w, half_w, v[slot]);
    };
    // Slots: 0 the row above, 1 this one, 2 the one below.
    widen(from == 0 ? 0 : from - 1, 0);
    widen(from, 1);
    for (std::uint32_t k = from; k < to; ++k) {
      widen(std::min(k + 1, half_h - 1), 2);
      const std::size_t y = std::size_t{2} * k;
      rgba_row(y_plane + y * width, u[1], u[0], v[1], v[0], out.data() + y * width * 4, width);
      rgba_row(y_plane + (y + 1) * width, u[1], u[2], v[1], v[2], out.data() + (y + 1) * width * 4, width);
      std::swap(u[0], u[1]), std::swap(u[1], u[2]);
      std::swap(v[0], v[1]), std::swap(v[1], v[2]);
    }
  });
  return out;
}

std::expected<void, std::string> composite_planes_on_host(const CompositorFrame& frame,
                                                          std::vector<std::uint8_t>& out) {
  const std::uint32_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || W % 2 != 0 || H % 2 != 0) {
    return std::unexpected("planar frames need even sides, not " + std::to_string(W) + "x" + std::to_string(H));
  }
  if (!frame.host || frame.host->size() != frame.layers.size()) {
    return std::unexpected(std::string("the host pictures do not match the frame's layers"));
  }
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
      return static_cast<std::uint8_t>(std::lround(yuv[static_cast<std::size_t>(i)] * 255.0f));
    };
    std::fill_n(out.begin(), luma, code(0));
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(luma), chroma, code(1));
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(luma + chroma), chroma, code(2));
  }
  for (std::size_t i = 0; i < frame.layers.size(); ++i) {
    const auto& layer = std::get<render_passes::CompositorLayer>(frame.layers[i]);
    const HostPicture& picture = (*frame.host)[i];
    if (!draws_on_host(layer)) return std::unexpected("the host does not draw layer '" + layer.texture_key + "'");
    if (!host_picture_sized(picture))
      return std::unexpected("the host picture of layer '" + layer.texture_key + "' has the wrong size");
    const StraightDraw straight = *straight_draw(layer);
    const float opacity = std::min(1.0f, layer.opacity * straight.opacity_scale);
    if (!(opacity > 0.0f)) continue;
    draw_on_host(out.data(), layer, straight, picture, opacity, W, H);
  }
  return {};
}

}  // namespace zelvane::compositor
