#pragma once
// Transition type texts reduced to canonical transition ids, read from the rows
// of the transition table (render_passes/transition_table.h). Every id answers
// itself and the rows' aliases ("crossfade", "wipe_left", "dip_to_black" ->
// "fade-to-black", ...) answer their id. Exact, case-sensitive, no trimming.
// Allocation-free; safe from any thread; the answer refers to a static string.

#include <optional>
#include <span>
#include <string_view>

namespace zelvane::render_resolve {

[[nodiscard]] std::optional<std::string_view> canonical_transition_name(std::string_view text) noexcept;

// The canonical ids in byte order.
[[nodiscard]] std::span<const std::string_view> transition_ids() noexcept;

}  // namespace zelvane::render_resolve
