#pragma once
// Effects drawn on the host: the effect chains of a layer that the CPU runs
// far cheaper than a software rasteriser runs their passes, applied to the
// layer's picture before it is composited, so that the layer reaches the
// compositor as a plain picture (a straight draw, or the host's planes).
//
// Vocabulary
// - HostEffects: what a layer's chains do, read from them (host_effects): a
//   flat tint (every colour channel becomes one colour, as the drop
//   shadow's "brightness" 0 and "lift-gamma-gain" make it) and Gaussian blur
//   passes, in order. Chains of any other pass are not drawn here.
// - The canvas: the frame-sized picture that the layer pass draws and the
//   effects run on. effect_canvas is the rectangle of it that can hold
//   anything but transparent black: the layer's bounds grown by the blurs'
//   reach, cut to the frame (whose edges clamp the blurs' samples, as the
//   passes' sampler does).
// - effected_rgba: that rectangle drawn (the picture placed as the layer
//   pass places it, its alpha times the layer's opacity) with the effects
//   run, as a straight RGBA8 picture of the rectangle's size. Composited, it
//   gives the frame of the passes within two 8-bit steps (mostly one or
//   none): the passes quantise the weights of their linear samples. A pixel
//   centred on the picture's edge is drawn (as by the host's planes); the
//   passes' interpolated coordinate puts it either side.
// - effected_planes: the same for an opaque yuv420p picture that the layer
//   places exactly over the frame (its canvas is the picture): Y blurred as
//   the passes blur the RGBA canvas, U and V at half size by half the sigma
//   and step: the chroma of the blurred picture, within two steps of the
//   RGBA road's for smooth colours (it blurs the colours, then takes their
//   chroma once per 2 x 2 pixels; sharp chroma edges differ more).
// - effected_layer: the layer that draws the effected picture: placed at its
//   own size on the rectangle's whole pixels at the opacity given (1 for
//   effected_rgba's pictures, which hold the layer's; the layer's own for
//   effected_planes'), no effects; mask, matte, transitions and mode kept.
//
// The blur's kernel is the passes' (61 taps of exp(-p^2 / 2 sigma^2) at
// multiples of the step, sampled linearly between texels), with the taps
// whose weights together change no sample by a hundredth of a step left out.
//
// Pure functions of their arguments; safe from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvane/gpu/gpu_context.h"
#include "zelvane/render_passes/pass_records.h"

namespace zelvane::compositor {

struct HostBlur {
  float sigma = 0;
  float step = 1;
  bool vertical = false;
};

struct HostEffects {
  // The colour every pixel takes (straight, 0..1, as 8-bit codes / 255).
  std::optional<std::array<float, 3>> flat;
  std::vector<HostBlur> blurs;
};

// What the chains do, when the host draws every pass of them; none otherwise
// (an effect it does not draw, a blur off the axes, a uniform the passes
// would refuse, a tint of colours that are not flat).
[[nodiscard]] std::optional<HostEffects> host_effects(const std::vector<render_passes::EffectChain>& chains);

// The canvas rectangle of the layer with the effects in a W x H frame; none
// when the layer's placement is a perspective (its map is not affine) or the
// rectangle is empty.
[[nodiscard]] std::optional<gpu::PixelRect> effect_canvas(const render_passes::CompositorLayer& layer,
                                                          const HostEffects& effects, std::uint32_t width,
                                                          std::uint32_t height);

// The canvas rectangle `canvas` of the layer with its picture (`rgba`,
// straight, pw x ph, rows top first) and the effects; `canvas` is
// effect_canvas's. Empty when the picture's bytes do not match its size.
[[nodiscard]] std::vector<std::uint8_t> effected_rgba(std::span<const std::uint8_t> rgba, std::uint32_t pw,
                                                      std::uint32_t ph, const render_passes::CompositorLayer& layer,
                                                      const HostEffects& effects, gpu::PixelRect canvas,
                                                      std::uint32_t width, std::uint32_t height);

// Whether effected_planes draws the layer: a yuv420p picture of the frame's
// size placed exactly over it (no flip), and effects without a tint.
[[nodiscard]] bool effects_in_planes(const render_passes::CompositorLayer& layer, const HostEffects& effects,
                                     std::uint32_t pw, std::uint32_t ph, std::uint32_t width, std::uint32_t height);
// The picture's planes (Y, then U and V at half size) with the blurs run;
// empty when effects_in_planes does not hold or the bytes do not match.
[[nodiscard]] std::vector<std::uint8_t> effected_planes(std::span<const std::uint8_t> planes, std::uint32_t pw,
                                                        std::uint32_t ph, const render_passes::CompositorLayer& layer,
                                                        const HostEffects& effects, std::uint32_t width,
                                                        std::uint32_t height);

[[nodiscard]] render_passes::CompositorLayer effected_layer(const render_passes::CompositorLayer& layer,
                                                            std::string texture_key, gpu::PixelRect canvas,
                                                            float opacity);

// One blur pass's kernel over a grid `scale` times as fine as the frame's
// pixels (0.5 for chroma at half size): taps at the integer offsets
// first, first + 1, ... with their weights, summing to 1.
struct BlurKernel {
  std::int32_t first = 0;
  std::vector<float> weights;
};
[[nodiscard]] BlurKernel blur_kernel(const HostBlur& blur, float scale);

// The kernel run along the rows (or the columns) of a picture of `channels`
// interleaved 8-bit channels, samples beyond its edges clamped to them, each
// result rounded to 8 bits.
void blur_rows(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const BlurKernel& kernel);
void blur_columns(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width,
                  std::uint32_t height, std::uint32_t channels, const BlurKernel& kernel);

}  // namespace zelvane::compositor
