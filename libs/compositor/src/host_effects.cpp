/*
 * Applies blurs and flat-colour passes to a layer's picture on the CPU, for the effect chains it
 * can reproduce. The chains are first reduced to a list of axis-aligned blurs and at most one flat
 * colour; a single pass that does not fit refuses the whole set. An RGBA picture is then placed on
 * a canvas grown by the blurs' reach and blurred there, while a planar picture that fills the
 * frame is blurred plane by plane. Both ways turn a blur into weights on whole texels and split
 * its rows into bands over threads. The finished pixels are described by a new layer that covers
 * just the canvas.
 */
#include "zelvane/compositor/host_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_bands.h"
#include "zelvane/compositor/compositor.h"
#include "zelvane/effects/pipeline.h"

namespace zelvane::compositor {
namespace {

using render_passes::CompositorLayer;
using render_passes::EffectPass;

// The furthest a blur's samples may reach, in frame pixels; beyond it the
// passes are left to the GPU.
constexpr float kLongestReach = 4096.0f;

// An effect pass's output stored in an 8-bit target.
float stored(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// The flat colour after a "brightness" pass over `flat` (none: the picture's
// own colours); none when the colours do not become flat.
std::optional<std::array<float, 3>> brightness_of(const std::optional<std::array<float, 3>>& flat, float k) {
  // With no flat colour yet, a factor of 0 turns any picture black, which is flat; another factor
  // scales colours that differ from pixel to pixel, so there is no single answer.
  if (!flat) {
    if (k != 0.0f) return std::nullopt;
    return std::array<float, 3>{0, 0, 0};
  }
  std::array<float, 3> out{};
  // Rounding after each pass keeps a chain in step with 8-bit targets: 0.5 times 0.5 is 63.75
  // steps and is carried on as 64/255, not 0.25.
  for (int i = 0; i < 3; ++i) out[i] = stored((*flat)[i] * k);
  return out;
}

// "lift-gamma-gain" over a flat colour, as its shader computes it.
std::optional<std::array<float, 3>> lift_gamma_gain_of(const std::array<float, 3>& c, const EffectPass& pass) {
  const auto intensity = effects::effect_scalar(pass, "u_intensity");
  const auto lift = effects::effect_vector(pass, "u_lift", 3);
  const auto gamma = effects::effect_vector(pass, "u_gamma", 3);
  const auto gain = effects::effect_vector(pass, "u_gain", 3);
  // A missing parameter refuses the pass instead of assuming a default.
  if (!intensity || !lift || !gamma || !gain) return std::nullopt;
  const float k = std::clamp(*intensity, 0.0f, 1.0f);
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    // Lift counts most in the dark and gain in the light: a channel of 0 becomes the lift itself,
    // a channel of 1 becomes the gain.
    const float lifted = c[i] * (*gain)[i] + (*lift)[i] * (1.0f - c[i]);
    // The clamp comes before the power because a negative base with a fractional exponent gives
    // NaN. The floor of 0.05 on gamma avoids a division by zero and holds the exponent to 20.
    const float graded = std::pow(std::clamp(lifted, 0.0f, 1.0f), 1.0f / std::max((*gamma)[i], 0.05f));
    // Intensity mixes the graded value with the incoming one: 0 keeps c, 1 takes the graded value
    // whole.
    out[i] = stored(c[i] + (std::clamp(graded, 0.0f, 1.0f) - c[i]) * k);
  }
  return out;
}

// Reads one blur pass, or refuses it when a parameter is missing, not finite, too wide or off the
// two axes.
std::optional<HostBlur> blur_of(const EffectPass& pass) {
  const auto sigma = effects::effect_scalar(pass, "u_sigma");
  const auto step = effects::effect_scalar(pass, "u_step");
  const auto direction = effects::effect_vector(pass, "u_direction", 2);
  // The finite checks must stay ahead of the reach test: a NaN step would compare false there and
  // pass.
  if (!sigma || !step || !direction || !std::isfinite(*sigma) || !std::isfinite(*step)) return std::nullopt;
  // 30 is the outermost tap index in blur_kernel, so steps up to about 136.5 pixels are accepted.
  // The two must change together.
  if (std::fabs(*step) * 30.0f > kLongestReach) return std::nullopt;
  const auto& d = *direction;
  // Exact comparison is meant: the row and column passes handle one axis each, so a slanted or
  // scaled direction cannot be expressed.
  if (!((d[0] == 1.0f && d[1] == 0.0f) || (d[0] == 0.0f && d[1] == 1.0f))) return std::nullopt;
  return HostBlur{*sigma, *step, d[1] == 1.0f};
}

// The kernel's reach beyond the centre, in frame pixels, either way.
std::int32_t reach(const HostBlur& blur) {
  // Measured on the trimmed kernel, so the canvas grows only by weights that are kept: first = -5
  // with 11 weights ends at +5, a reach of 5.
  const BlurKernel k = blur_kernel(blur, 1.0f);
  return std::max(-k.first, k.first + static_cast<std::int32_t>(k.weights.size()) - 1);
}

// The inner loops, vectorised at any optimisation level (omp simd) and in
// AVX2 where the machine has it: the program is built for the baseline
// x86-64, whose four-lane floats take twice as long.
#if defined(__x86_64__)
#define ZELVANE_WIDE_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZELVANE_WIDE_LOOP
#endif

ZELVANE_WIDE_LOOP void widen(const std::uint8_t* __restrict in, float* __restrict out, std::size_t n) {
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// Eight floats, one AVX register (two SSE ones on the baseline).
using Floats = float __attribute__((vector_size(32)));

// out[i] = the sum over the taps t of weights[t] * sources[t][i], rounded to
// 8 bits (the weights sum to 1: every sum lies in 0..255 but for rounding).
// A block of 64 results is summed in eight registers over every tap, enough
// sums at once to keep the multiply-adds busy.
ZELVANE_WIDE_LOOP void convolve(const float* const* __restrict sources, const float* __restrict weights,
                                std::size_t taps, std::uint8_t* __restrict out, std::size_t n) {
  // The block is the eight sums below times their eight lanes; neither constant can change without
  // the unrolled code.
  constexpr std::size_t kBlock = 64, kLanes = 8;
  std::size_t i = 0;
  float sums[kBlock];
  // Whole blocks only; a row's last n % 64 results, or all of a shorter row, go through the plain
  // loop at the end.
  for (; i + kBlock <= n; i += kBlock) {
    Floats s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
    for (std::size_t t = 0; t < taps; ++t) {
      const float* from = sources[t] + i;
      const float w = weights[t];
      Floats x0, x1, x2, x3, x4, x5, x6, x7;
      // Copied rather than read through a Floats pointer, which would demand 32-byte alignment:
      // sources start at arbitrary samples of a row.
      std::memcpy(&x0, from, sizeof x0);
      std::memcpy(&x1, from + kLanes, sizeof x1);
      std::memcpy(&x2, from + 2 * kLanes, sizeof x2);
      std::memcpy(&x3, from + 3 * kLanes, sizeof x3);
      std::memcpy(&x4, from + 4 * kLanes, sizeof x4);
      std::memcpy(&x5, from + 5 * kLanes, sizeof x5);
      std::memcpy(&x6, from + 6 * kLanes, sizeof x6);
      std::memcpy(&x7, from + 7 * kLanes, sizeof x7);
      s0 += w * x0, s1 += w * x1, s2 += w * x2, s3 += w * x3;
      s4 += w * x4, s5 += w * x5, s6 += w * x6, s7 += w * x7;
    }
    const Floats* all[] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7};
    for (std::size_t k = 0; k < 8; ++k) std::memcpy(sums + k * kLanes, all[k], sizeof s0);
#pragma omp simd
    // Adding 0.5 before the truncating cast rounds to nearest. The upper limit is for sums that
    // rounding pushes past 255; no lower one is needed, since neither weights nor samples are
    // negative.
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<std::uint8_t>(std::min(sums[k] + 0.5f, 255.0f));
  }
  for (; i < n; ++i) {
    float sum = 0;
    for (std::size_t t = 0; t < taps; ++t) sum += weights[t] * sources[t][i];
    out[i] = static_cast<std::uint8_t>(std::min(sum + 0.5f, 255.0f));
  }
}

// Bilinear weights in 1/256 and the two texels of a coordinate along an axis
// of n texels, as the passes' sampler takes them.
struct Lerp {
  // At the picture's edges both indices are the same texel, so the weight then has no effect.
  std::size_t a = 0, b = 0;
  std::int32_t w = 0;  // of b
};
// Texel centres lie at half positions, hence the 0.5. With n = 4, t = 0.5 gives c = 1.5, so texels
// 1 and 2 at weight 128; t = 0 gives c = -0.5, and both indices clamp to 0.
Lerp lerp_at(float t, std::uint32_t n) {
  const float c = t * static_cast<float>(n) - 0.5f, f = std::floor(c);
  const float last = static_cast<float>(n) - 1.0f;
  // The weight may round up to 256, which is still valid: b then counts fully and a, at 256 - w,
  // not at all.
  return {static_cast<std::size_t>(std::clamp(f, 0.0f, last)),
          static_cast<std::size_t>(std::clamp(f + 1.0f, 0.0f, last)),
          static_cast<std::int32_t>(std::lround((c - f) * 256.0f))};
}

// The layer pass into the canvas rectangle: the picture placed, its alpha
// times the opacity, transparent black outside it.
std::vector<std::uint8_t> place(std::span<const std::uint8_t> rgba, std::uint32_t pw, std::uint32_t ph,
                                const CompositorLayer& layer, const SourceMap& map, gpu::PixelRect canvas) {
  std::vector<std::uint8_t> out;
  const float opacity = std::clamp(layer.opacity, 0.0f, 1.0f);
  const auto alpha_of = [&](std::uint32_t a) {
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(a) * opacity));
  };
  // Three ways follow: whole rows copied when aligned and not flipped, single texels when aligned
  // but flipped, bilinear mixing otherwise.
  const bool aligned = texel_aligned(layer, pw, ph);
  const render_passes::LayerPlacement& p = layer.placement;
  if (aligned && !p.flip_x && !p.flip_y) {
    // Whole rows of texels: the picture's top-left pixel and the canvas's.
    const auto left = static_cast<std::int64_t>(std::lround(p.center.x - static_cast<float>(pw) * 0.5f));
    // Signed, because a picture may start outside the frame: a centre at 10 with a height of 40
    // gives a top of -10.
    const auto top = static_cast<std::int64_t>(std::lround(p.center.y - static_cast<float>(ph) * 0.5f));
    const std::int64_t x0 = std::max<std::int64_t>(left, canvas.x);
    const std::int64_t x1 = std::min<std::int64_t>(left + pw, std::int64_t{canvas.x} + canvas.width);
    // True when the picture reaches all four sides of the canvas, so that no canvas pixel is left
    // without a texel.
    const bool covered = x0 == canvas.x && x1 == std::int64_t{canvas.x} + canvas.width && top <= canvas.y &&
                         top + ph >= std::int64_t{canvas.y} + canvas.height;
    // Bytes copied per row; 0 when picture and canvas do not meet sideways, which skips the loop
    // and leaves the canvas transparent.
    const std::size_t span = static_cast<std::size_t>(std::max<std::int64_t>(x1 - x0, 0)) * 4;
    // A picture that covers the canvas is its rows, appended (nothing to
    // clear first).
    if (covered) {
      out.reserve(std::size_t{canvas.width} * canvas.height * 4);
    } else {
      out.assign(std::size_t{canvas.width} * canvas.height * 4, 0);
    }
    for (std::uint32_t y = 0; y < canvas.height && span != 0; ++y) {
      const std::int64_t ty = std::int64_t{canvas.y} + y - top;
      // Canvas rows above or below the picture stay as cleared. This cannot happen when covered,
      // where a skipped row would shift those appended after it.
      if (ty < 0 || ty >= static_cast<std::int64_t>(ph)) continue;
      const std::uint8_t* from =
          rgba.data() + (static_cast<std::size_t>(ty) * pw + static_cast<std::size_t>(x0 - left)) * 4;
      const std::size_t at = (std::size_t{y} * canvas.width + static_cast<std::size_t>(x0 - canvas.x)) * 4;
      if (covered) {
        // Each appended row is exactly one canvas row wide, so it lands at `at`, and the alpha
        // step below finds it there in either case.
        out.insert(out.end(), from, from + span);
      } else {
        std::copy_n(from, span, out.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // Only the alpha bytes change, every fourth from at + 3; the colours are not multiplied by
      // the opacity.
      if (opacity < 1.0f) {
        for (std::size_t i = at + 3; i < at + span; i += 4) out[i] = alpha_of(out[i]);
      }
    }
    return out;
  }
  out.assign(std::size_t{canvas.width} * canvas.height * 4, 0);
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    // The map is evaluated at pixel centres, in double, and narrowed to float only once the
    // coordinate is computed.
    const double py = canvas.y + y + 0.5;
    std::uint8_t* row = out.data() + std::size_t{y} * canvas.width * 4;
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      const double px = canvas.x + x + 0.5;
      const auto u = static_cast<float>(map.u[0] * px + map.u[1] * py + map.u[2]);
      const auto v = static_cast<float>(map.v[0] * px + map.v[1] * py + map.v[2]);
      // Phrased as a negated range test so that a NaN coordinate is skipped too.
      if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
      std::uint8_t* o = row + std::size_t{x} * 4;
      if (aligned) {
        // A coordinate of exactly 1 would index one past the end: with pw = 4 it gives 4, held to
        // texel 3.
        const auto tx = static_cast<std::size_t>(std::min(u * static_cast<float>(pw), pw - 1.0f));
        const auto ty = static_cast<std::size_t>(std::min(v * static_cast<float>(ph), ph - 1.0f));
        const std::uint8_t* t = rgba.data() + (ty * pw + tx) * 4;
        o[0] = t[0], o[1] = t[1], o[2] = t[2], o[3] = alpha_of(t[3]);
        continue;
      }
      const Lerp lx = lerp_at(u, pw), ly = lerp_at(v, ph);
      const std::uint8_t* r0 = rgba.data() + ly.a * pw * 4;
      const std::uint8_t* r1 = rgba.data() + ly.b * pw * 4;
      for (int c = 0; c < 4; ++c) {
        // Each mix carries a factor of 256, and the two together 65536. The largest sum, 255 *
        // 65536, fits in 32 bits, and adding 32768 before the shift rounds to nearest.
        const std::int32_t top = r0[lx.a * 4 + c] * (256 - lx.w) + r0[lx.b * 4 + c] * lx.w;
        const std::int32_t bottom = r1[lx.a * 4 + c] * (256 - lx.w) + r1[lx.b * 4 + c] * lx.w;
        const std::int32_t sum = (top * (256 - ly.w) + bottom * ly.w + 32768) >> 16;
        o[c] = c == 3 ? alpha_of(static_cast<std::uint32_t>(sum)) : static_cast<std::uint8_t>(sum);
      }
    }
  }
  return out;
}

// The rows from..to of the row pass.
void rows_band(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const BlurKernel& kernel, std::uint32_t from_row, std::uint32_t to_row) {
  (void)height;
  const std::size_t n = std::size_t{width} * channels;
  // Offsets of the first and last tap from the result's pixel. With first = -2 and 5 weights, last
  // is 2 and the row is padded by 2 pixels on either side.
  const std::int64_t first = kernel.first, last = first + static_cast<std::int64_t>(kernel.weights.size()) - 1;
  const std::int64_t before = std::max<std::int64_t>(0, -first), after = std::max<std::int64_t>(0, last);
  // One row widened with its edge samples repeated `before` and `after` times.
  std::vector<float> row((width + static_cast<std::size_t>(before + after)) * channels);
  std::vector<const float*> sources;
  for (std::size_t t = 0; t < kernel.weights.size(); ++t) {
    // Each tap is the same row seen from a shifted start, so that convolve can use one index for
    // all taps. The shift counts whole pixels, which keeps channels apart. The pointers hold
    // because `row` is never resized.
    sources.push_back(row.data() + static_cast<std::size_t>(first + static_cast<std::int64_t>(t) + before) * channels);
  }
  for (std::uint32_t y = from_row; y < to_row; ++y) {
    const std::uint8_t* src = in + std::size_t{y} * n;
    widen(src, row.data() + static_cast<std::size_t>(before) * channels, n);
    for (std::int64_t i = 0; i < before; ++i) {
      for (std::uint32_t c = 0; c < channels; ++c) row[static_cast<std::size_t>(i) * channels + c] = src[c];
    }
    for (std::int64_t i = 0; i < after; ++i) {
      const std::size_t at = (static_cast<std::size_t>(before) + width + static_cast<std::size_t>(i)) * channels;
      // The last pixel of the source row, channel by channel.
      for (std::uint32_t c = 0; c < channels; ++c) row[at + c] = src[n - channels + c];
    }
    convolve(sources.data(), kernel.weights.data(), sources.size(), out + std::size_t{y} * n, n);
  }
}

// The rows from..to of the column pass, in strips of columns, so that the
// source rows a result reads (a ring of one widened row per tap, by row
// index) stay in the nearest cache.
void columns_band(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                  std::uint32_t channels, const BlurKernel& kernel, std::uint32_t from_row, std::uint32_t to_row) {
  const std::size_t n = std::size_t{width} * channels;
  const std::size_t taps = kernel.weights.size();
  constexpr std::size_t kStrip = 1024;
  // Counted in samples, not pixels: a column pass treats each sample on its own, so a strip need
  // not end on a pixel boundary.
  const std::size_t strip = std::min(n, kStrip);
  std::vector<float> ring(taps * strip);
  // Which source row each ring slot holds for the current strip, -1 for none.
  std::vector<std::int64_t> held(taps);
  std::vector<const float*> sources(taps);
  const std::int64_t last_row = static_cast<std::int64_t>(height) - 1;
  for (std::size_t from = 0; from < n; from += strip) {
    const std::size_t m = std::min(strip, n - from);
    // A new strip reads other columns, so rows kept from the strip before are stale and must be
    // widened again.
    std::fill(held.begin(), held.end(), -1);
    for (std::uint32_t y = from_row; y < to_row; ++y) {
      for (std::size_t t = 0; t < taps; ++t) {
        // Rows beyond the picture repeat its first or last row, as the row pass does with its edge
        // samples.
        const std::int64_t r =
            std::clamp<std::int64_t>(std::int64_t{y} + kernel.first + static_cast<std::int64_t>(t), 0, last_row);
        // The taps read at most `taps` consecutive rows, which fall into different slots, so none
        // overwrites another still needed. With 5 taps from -2, y = 10 reads rows 8 to 12; y = 11
        // then widens only row 13, into slot 3, where row 8 was.
        const std::size_t slot = static_cast<std::size_t>(r) % taps;
        float* at = ring.data() + slot * strip;
        if (held[slot] != r) {
          widen(in + static_cast<std::size_t>(r) * n + from, at, m);
          held[slot] = r;
        }
        sources[t] = at;
      }
      convolve(sources.data(), kernel.weights.data(), taps, out + std::size_t{y} * n + from, m);
    }
  }
}

// The blurs in order over `pixels` (w x h of `channels`), in place. The
// passes alternate with a scratch picture of the thread's, kept: a picture
// taken fresh each time costs its page faults.
void run_blurs(std::span<std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, std::uint32_t channels,
               const std::vector<HostBlur>& blurs, float scale) {
  thread_local std::vector<std::uint8_t> scratch;
  // The scratch only grows, so it may be larger than this picture; the span below is cut to the
  // picture's size.
  if (scratch.size() < pixels.size()) scratch.resize(pixels.size());
  std::span<std::uint8_t> from = pixels, to{scratch.data(), pixels.size()};
  for (const HostBlur& b : blurs) {
    // The scale converts frame pixels to samples of this plane, so one blur serves planes of
    // different sizes.
    const BlurKernel k = blur_kernel(b, scale);
    if (b.vertical) {
      blur_columns(from, to, w, h, channels, k);
    } else {
      blur_rows(from, to, w, h, channels, k);
    }
    // After the swap `from` holds the newest result, ready as input to the next blur.
    std::swap(from, to);
  }
  // An odd number of blurs ends in the scratch and is copied back; an even number, or none,
  // already ends in `pixels`.
  if (from.data() != pixels.data()) std::copy(from.begin(), from.end(), pixels.begin());
}

}  // namespace

// Takes the passes of all chains in order. A flat colour stays flat under a blur, so blurs from
// before and after the colour passes can share one list, apart from the colour. No chains at all
// give an empty result, not a refusal.
std::optional<HostEffects> host_effects(const std::vector<render_passes::EffectChain>& chains) {
  HostEffects out;
  for (const render_passes::EffectChain& chain : chains) {
    for (const EffectPass& pass : chain) {
      if (pass.shader == "gaussian-blur") {
        auto blur = blur_of(pass);
        if (!blur) return std::nullopt;
        out.blurs.push_back(*blur);
      } else if (pass.shader == "brightness") {
        const auto k = effects::effect_scalar(pass, "u_brightness");
        if (!k) return std::nullopt;
        out.flat = brightness_of(out.flat, *k);
        if (!out.flat) return std::nullopt;
      } else if (pass.shader == "lift-gamma-gain") {
        // Grading is worked out for one colour only, so a brightness of 0 must have made the
        // picture flat beforehand.
        if (!out.flat) return std::nullopt;
        out.flat = lift_gamma_gain_of(*out.flat, pass);
        if (!out.flat) return std::nullopt;
      } else {
        // An unknown pass refuses everything, since leaving it out would change the picture.
        return std::nullopt;
      }
    }
  }
  return out;
}

// The layer's bounds widened by the blurs' reach and cut to the frame; none when the layer has no
// source map or nothing remains inside the frame.
std::optional<gpu::PixelRect> effect_canvas(const CompositorLayer& layer, const HostEffects& effects,
                                            std::uint32_t width, std::uint32_t height) {
  if (!layer_source_map(layer, width, height)) return std::nullopt;
  const gpu::PixelRect bounds = layer_pixel_bounds(layer, width, height);
  std::int64_t grow_x = 0, grow_y = 0;
  // Reaches along one axis add up, as each blur spreads the result of the one before: two row
  // blurs reaching 10 and 5 need 15 pixels on both sides.
  for (const HostBlur& b : effects.blurs) (b.vertical ? grow_y : grow_x) += reach(b);
  // Signed 64-bit sums let the start drop below 0 before clamping: at 10, size 100, grown by 25 in
  // a limit of 120, runs from 0 to 120.
  const auto grown = [](std::int64_t at, std::int64_t size, std::int64_t by, std::uint32_t limit) {
    const std::int64_t lo = std::clamp<std::int64_t>(at - by, 0, limit);
    const std::int64_t hi = std::clamp<std::int64_t>(at + size + by, 0, limit);
    return std::pair{static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi - lo)};
  };
  const auto [x, w] = grown(bounds.x, bounds.width, grow_x, width);
  const auto [y, h] = grown(bounds.y, bounds.height, grow_y, height);
  const gpu::PixelRect out{x, y, w, h};
  if (out.empty()) return std::nullopt;
  return out;
}

// Placing comes before blurring, so the blur spreads the layer's edges into the transparent canvas
// around them. An empty result means the input was refused.
std::vector<std::uint8_t> effected_rgba(std::span<const std::uint8_t> rgba, std::uint32_t pw, std::uint32_t ph,
                                        const CompositorLayer& layer, const HostEffects& effects, gpu::PixelRect canvas,
                                        std::uint32_t width, std::uint32_t height) {
  const auto map = layer_source_map(layer, width, height);
  if (!map || pw == 0 || ph == 0 || rgba.size() != std::size_t{pw} * ph * 4 || canvas.empty()) return {};
  std::vector<std::uint8_t> out = place(rgba, pw, ph, layer, *map, canvas);
  const std::size_t n = std::size_t{canvas.width} * canvas.height;
  if (effects.flat) {
    // One colour everywhere: only the alpha is blurred.
    std::uint8_t code[3];
    // The flat colour was rounded to multiples of 1/255, so this recovers its 8-bit code.
    for (int i = 0; i < 3; ++i) code[i] = static_cast<std::uint8_t>(std::lround((*effects.flat)[i] * 255.0f));
    // A separate plane lets the blurs run on one channel instead of four.
    std::vector<std::uint8_t> alpha(n);
    for (std::size_t i = 0; i < n; ++i) alpha[i] = out[i * 4 + 3];
    run_blurs(alpha, canvas.width, canvas.height, 1, effects.blurs, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* o = out.data() + i * 4;
      // The colour is written to transparent pixels too, so the blurred edge has no darker fringe
      // from the cleared canvas.
      o[0] = code[0], o[1] = code[1], o[2] = code[2], o[3] = alpha[i];
    }
    return out;
  }
  run_blurs(out, canvas.width, canvas.height, 4, effects.blurs, 1.0f);
  return out;
}

// Tells whether the planes can be blurred where they lie: the picture must fill the frame pixel
// for pixel, unflipped, and a flat colour is excluded. Even sizes let the half-size planes divide
// exactly.
bool effects_in_planes(const CompositorLayer& layer, const HostEffects& effects, std::uint32_t pw, std::uint32_t ph,
                       std::uint32_t width, std::uint32_t height) {
  const render_passes::LayerPlacement& p = layer.placement;
  return !effects.flat && pw == width && ph == height && width % 2 == 0 && height % 2 == 0 && !p.flip_x && !p.flip_y &&
         texel_aligned(layer, pw, ph) && p.center.x * 2.0f == static_cast<float>(width) &&
         p.center.y * 2.0f == static_cast<float>(height);
}

std::vector<std::uint8_t> effected_planes(std::span<const std::uint8_t> planes, std::uint32_t pw, std::uint32_t ph,
                                          const CompositorLayer& layer, const HostEffects& effects, std::uint32_t width,
                                          std::uint32_t height) {
  const std::size_t luma = std::size_t{pw} * ph;
  // One full plane followed by two of a quarter each: 1920 x 1080 needs 2073600 + 2 * 518400 =
  // 3110400 bytes. The evenness checked first makes these divisions exact.
  if (!effects_in_planes(layer, effects, pw, ph, width, height) || planes.size() != luma + luma / 2) return {};
  std::vector<std::uint8_t> out(planes.begin(), planes.end());
  const std::span<std::uint8_t> all(out);
  run_blurs(all.subspan(0, luma), pw, ph, 1, effects.blurs, 1.0f);
  // A sample here spans two frame pixels each way, so the scale of 0.5 halves the blur's distances
  // and keeps it as wide in the frame.
  run_blurs(all.subspan(luma, luma / 4), pw / 2, ph / 2, 1, effects.blurs, 0.5f);
  run_blurs(all.subspan(luma + luma / 4, luma / 4), pw / 2, ph / 2, 1, effects.blurs, 0.5f);
  return out;
}

// The opacity is passed in rather than taken from the layer, because effected_rgba has already
// multiplied it into the alpha, while effected_planes leaves it unapplied.
CompositorLayer effected_layer(const CompositorLayer& layer, std::string texture_key, gpu::PixelRect canvas,
                               float opacity) {
  CompositorLayer out;
  out.texture_key = std::move(texture_key);
  out.transitions = layer.transitions;
  out.mask = layer.mask;
  out.matte = layer.matte;
  out.blend_mode = layer.blend_mode;
  // Centre and size give one texel per frame pixel: a canvas at x = 10, 100 wide, is centred at
  // 60. Flips are not carried over, being already in the pixels.
  out.placement.center = {static_cast<float>(canvas.x) + static_cast<float>(canvas.width) * 0.5f,
                          static_cast<float>(canvas.y) + static_cast<float>(canvas.height) * 0.5f};
  out.placement.size = {static_cast<float>(canvas.width), static_cast<float>(canvas.height)};
  out.opacity = opacity;
  return out;
}

// Turns the shader's fractional taps into one weight per whole texel. The floor on sigma avoids a
// division by zero; with a step of 1 it leaves the centre tap alone, so the blur changes nothing.
BlurKernel blur_kernel(const HostBlur& blur, float scale) {
  // The shader's taps: 61 samples at i x step, weighed in frame pixels.
  const float sigma = std::max(blur.sigma, 0.0001f);
  struct Tap {
    float at, weight;
  };
  std::vector<Tap> taps;
  double total = 0;
  for (int i = -30; i <= 30; ++i) {
    // The weight uses the unscaled distance and only the position is scaled, so a smaller plane
    // gets the same curve.
    const float p = static_cast<float>(i) * blur.step;
    const float w = std::exp(-p * p / (2.0f * sigma * sigma));
    taps.push_back({p * scale, w});
    total += w;
  }
  // Each sample between two texels is their linear mix.
  float lo = 0, hi = 0;
  // The extra 1 makes room for the right-hand texel of the furthest tap. With a step of 1.5 the
  // taps span -45 to 45, so lo = -45, hi = 46 and there are 92 weights.
  for (const Tap& t : taps) lo = std::min(lo, std::floor(t.at)), hi = std::max(hi, std::floor(t.at) + 1.0f);
  BlurKernel k;
  k.first = static_cast<std::int32_t>(lo);
  std::vector<double> weights(static_cast<std::size_t>(hi - lo) + 1, 0.0);
  for (const Tap& t : taps) {
    // A tap at 2.25 gives 0.75 of its weight to texel 2 and 0.25 to texel 3; floor makes this hold
    // left of the centre too, where -1.5 is shared by -2 and -1.
    const float f = std::floor(t.at), frac = t.at - f;
    const auto i = static_cast<std::size_t>(f - lo);
    weights[i] += t.weight * (1.0f - frac) / total;
    weights[i + 1] += t.weight * frac / total;
  }
  // Leave out the ends whose weights together move no sample by 1/100 of a
  // step (a sample is at most 255).
  constexpr double kNegligible = 0.01 / 255.0 / 2.0;
  std::size_t from = 0, to = weights.size();
  for (double cut = 0; from < to && cut + weights[from] < kNegligible; ++from) cut += weights[from];
  // The right end gets its own allowance, the other half of the total, and stops while one weight
  // is left, so the kernel is not emptied.
  for (double cut = 0; to > from + 1 && cut + weights[to - 1] < kNegligible; --to) cut += weights[to - 1];
  double kept = 0;
  for (std::size_t i = from; i < to; ++i) kept += weights[i];
  // Weights dropped on the left move the start: first = -45 with 5 dropped becomes -40.
  k.first += static_cast<std::int32_t>(from);
  // Dividing by what was kept brings the sum back to 1, so an even area keeps its value.
  for (std::size_t i = from; i < to; ++i) k.weights.push_back(static_cast<float>(weights[i] / kept));
  return k;
}

void blur_rows(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const BlurKernel& kernel) {
  const std::size_t n = std::size_t{width} * channels;
  // A picture without samples, an empty kernel or a buffer that is too short leaves `out`
  // untouched.
  if (n == 0 || kernel.weights.empty() || in.size() < n * height || out.size() < n * height) return;
  // Capturing by reference is sound because in_bands joins its threads before it returns, and the
  // bands write separate rows.
  detail::in_bands(height, n, [&](std::uint32_t from, std::uint32_t to) {
    rows_band(in.data(), out.data(), width, height, channels, kernel, from, to);
  });
}

void blur_columns(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width,
                  std::uint32_t height, std::uint32_t channels, const BlurKernel& kernel) {
  const std::size_t n = std::size_t{width} * channels;
  if (n == 0 || kernel.weights.empty() || in.size() < n * height || out.size() < n * height) return;
  // A band reads source rows beyond its own limits, so `in` and `out` must not overlap: another
  // thread may be writing those rows of `out` meanwhile.
  detail::in_bands(height, n, [&](std::uint32_t from, std::uint32_t to) {
    columns_band(in.data(), out.data(), width, height, channels, kernel, from, to);
  });
}

}  // namespace zelvane::compositor
