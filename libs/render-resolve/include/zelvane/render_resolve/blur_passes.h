#pragma once
// The one rule that turns a blur amount into separable "gaussian-blur" passes,
// shared by blurred background fills, drop shadows and the gaussian-blur effect.
// The amount is a blur for a 1920x1080 frame, scaled to the output per axis; a
// wide blur is split into up to 8 horizontal/vertical pairs of sigma / sqrt(n),
// sampling every sigma/10 pixels once that exceeds 10. Pure.

#include <cstdint>
#include <vector>

#include "zelvane/render_passes/pass_records.h"

namespace zelvane::render_resolve {

// {shader "gaussian-blur", u_sigma, u_step, u_direction (x, y)}.
[[nodiscard]] render_passes::EffectPass gaussian_blur_pass(float sigma, float step, render_passes::Vec2 direction);

// 2n passes alternating horizontal and vertical; empty when the larger sigma is
// below 0.001.
[[nodiscard]] render_passes::EffectChain gaussian_blur_passes(float amount, std::uint32_t canvas_width,
                                                              std::uint32_t canvas_height);

// Zero or one chain; an amount that is not finite and positive counts as 10.
[[nodiscard]] std::vector<render_passes::EffectChain> blur_passes(double amount, std::uint32_t canvas_width,
                                                                  std::uint32_t canvas_height);

}  // namespace zelvane::render_resolve
