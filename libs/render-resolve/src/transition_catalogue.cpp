/*
 * Hands out the transition ids of the render passes' table and maps a text to the id of the row it
 * matches, or to nothing.
 */
#include "zelvane/render_resolve/transition_catalogue.h"

#include "zelvane/render_passes/transition_table.h"

namespace zelvane::render_resolve {

std::span<const std::string_view> transition_ids() noexcept { return render_passes::transition_ids(); }

std::optional<std::string_view> canonical_transition_name(std::string_view text) noexcept {
  const render_passes::TransitionRow* row = render_passes::match_transition_text(text);
  if (row == nullptr) return std::nullopt;
  return row->id;
}

}  // namespace zelvane::render_resolve
