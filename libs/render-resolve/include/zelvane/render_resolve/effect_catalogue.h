#pragma once
// Effect type strings reduced to canonical effect ids, read from the rows of the
// effect table (render_passes/effect_table.h). A canonical id selects how the
// effect's parameters become uniforms and names the effect's shader row, so a
// type that reduces to no id produces no pass (the effect is skipped silently).
// Matching is exact: case-sensitive, no trimming, an id may have every "-"
// written as "_" but never a mix. Allocation-free; safe from any thread. The
// answers refer to static strings.

#include <optional>
#include <span>
#include <string_view>

namespace zelvane::render_passes {
struct EffectRow;
}  // namespace zelvane::render_passes

namespace zelvane::render_resolve {

// The catalogue proper: every id except the grading ids only the resolution
// knows (curves-rgb, lift-gamma-gain, hsl-secondary, hue-curves).
[[nodiscard]] std::optional<std::string_view> canonical_effect_name(std::string_view type) noexcept;

// The resolution the uniform mapping uses: every id, their "_" forms, and the
// rows' aliases ("blur" for gaussian-blur, "color-wheels"/"color_wheels" for
// lift-gamma-gain, "secondary_color" for hsl-secondary).
[[nodiscard]] std::optional<std::string_view> resolve_effect_id(std::string_view type) noexcept;
// The effect-table row of resolve_effect_id's answer, or null.
[[nodiscard]] const render_passes::EffectRow* resolve_effect_row(std::string_view type) noexcept;

// Every id in the order of the effect table: the grading and filter ids, then
// the look ids in byte order.
[[nodiscard]] std::span<const std::string_view> effect_ids() noexcept;
// The grading and filter ids alone: the first part of effect_ids().
[[nodiscard]] std::span<const std::string_view> grading_effect_ids() noexcept;

}  // namespace zelvane::render_resolve
