#pragma once
// Effect type strings reduced to canonical effect ids. A canonical id selects how
// the effect's parameters become uniforms and names the effect's shader row, so a
// type that reduces to no id produces no pass (the effect is skipped silently).
// Matching is exact: case-sensitive, no trimming, an id may have every "-"
// written as "_" but never a mix. Allocation-free; safe from any thread. The
// answers refer to static strings.

#include <optional>
#include <span>
#include <string_view>

namespace zelvane::render_resolve {

// The catalogue proper: every id except the four grading ids curves-rgb,
// lift-gamma-gain, hsl-secondary and hue-curves.
[[nodiscard]] std::optional<std::string_view> canonical_effect_name(std::string_view type) noexcept;

// The resolution the uniform mapping uses: all 266 ids, their "_" forms, and the
// aliases "blur" (gaussian-blur), "color-wheels"/"color_wheels" (lift-gamma-gain)
// and "secondary_color" (hsl-secondary).
[[nodiscard]] std::optional<std::string_view> resolve_effect_id(std::string_view type) noexcept;

// All 266 ids in the order of the effect shader table: 33 grading and filter ids,
// then the 233 look ids alphabetically.
[[nodiscard]] std::span<const std::string_view> effect_ids() noexcept;
// The first 33 of those.
[[nodiscard]] std::span<const std::string_view> grading_effect_ids() noexcept;

}  // namespace zelvane::render_resolve
