#include "zelvane/render_resolve/effect_catalogue.h"

#include "zelvane/render_passes/effect_table.h"

namespace zelvane::render_resolve {

namespace rp = render_passes;

std::span<const std::string_view> effect_ids() noexcept { return rp::effect_ids(); }

std::span<const std::string_view> grading_effect_ids() noexcept { return rp::grading_effect_ids(); }

std::optional<std::string_view> canonical_effect_name(std::string_view type) noexcept {
  const rp::EffectRow* row = rp::match_effect_id(type);
  if (row == nullptr || row->role != rp::EffectRole::Catalogued) return std::nullopt;
  return row->id;
}

const rp::EffectRow* resolve_effect_row(std::string_view type) noexcept {
  const rp::EffectRow* row = rp::find_effect_alias(type);
  return row != nullptr ? row : rp::match_effect_id(type);
}

std::optional<std::string_view> resolve_effect_id(std::string_view type) noexcept {
  const rp::EffectRow* row = resolve_effect_row(type);
  if (row == nullptr) return std::nullopt;
  return row->id;
}

}  // namespace zelvane::render_resolve
