/*
 * Builds a Gaussian blur as pairs of horizontal and vertical passes, with each axis's sigma scaled
 * from a 1920x1080 reference to the canvas. A strong blur is spread over several weaker pairs, and
 * a negligible one yields no passes.
 */
#include "zelvane/render_resolve/blur_passes.h"

#include <algorithm>
#include <cmath>

#include "zelvane/base/saturating_cast.h"

namespace zelvane::render_resolve {

render_passes::EffectPass gaussian_blur_pass(float sigma, float step, render_passes::Vec2 direction) {
  render_passes::EffectPass pass;
  pass.shader = "gaussian-blur";
  pass.uniforms.emplace("u_sigma", sigma);
  pass.uniforms.emplace("u_step", step);
  pass.uniforms.emplace("u_direction", std::vector<float>{direction.x, direction.y});
  return pass;
}

render_passes::EffectChain gaussian_blur_passes(float amount, std::uint32_t cw, std::uint32_t ch) {
  const float sx = static_cast<float>(cw) / 1920.0f * amount / 5.0f;
  const float sy = static_cast<float>(ch) / 1080.0f * amount / 5.0f;
  const float m = std::max(sx, sy);
  // Also refuses NaN: a comparison with NaN is false.
  if (!(m >= 0.001f)) return {};
  // Variances of successive Gaussians add, so n pairs at sigma / sqrt(n) amount to one at full
  // sigma. At 1920x1080 an amount of 400 gives sigma 80, n = 6400 / 1600 = 4 and 40 per pass.
  // Beyond 8 pairs the sigma per pass grows instead.
  const float n = std::clamp(std::ceil(m * m / 1600.0f), 1.0f, 8.0f);
  const float root = std::sqrt(n);
  const float px = sx / root, py = sy / root;
  const float stepx = std::max(px / 10.0f, 1.0f), stepy = std::max(py / 10.0f, 1.0f);
  render_passes::EffectChain chain;
  const int count = base::saturating_cast<int>(n);
  chain.reserve(static_cast<std::size_t>(2 * count));
  for (int i = 0; i < count; ++i) {
    chain.push_back(gaussian_blur_pass(px, stepx, {1.0f, 0.0f}));
    chain.push_back(gaussian_blur_pass(py, stepy, {0.0f, 1.0f}));
  }
  return chain;
}

std::vector<render_passes::EffectChain> blur_passes(double amount, std::uint32_t cw, std::uint32_t ch) {
  // Zero, negative and non-finite amounts become 10, so zero does not switch the blur off.
  const float a = std::isfinite(amount) && amount > 0.0 ? static_cast<float>(amount) : 10.0f;
  render_passes::EffectChain p = gaussian_blur_passes(a, cw, ch);
  if (p.empty()) return {};
  std::vector<render_passes::EffectChain> out;
  out.push_back(std::move(p));
  return out;
}

}  // namespace zelvane::render_resolve
