#pragma once
// Transition type texts reduced to canonical transition ids, which are also the
// row names of the transition shader table. 249 ids answer themselves and 18
// aliases ("crossfade", "wipe_left", "dip_to_black" -> "fade-to-black", ...)
// answer an id. Exact, case-sensitive, no trimming. Allocation-free; safe from
// any thread; the answer refers to a static string.

#include <optional>
#include <span>
#include <string_view>

namespace zelvane::render_resolve {

[[nodiscard]] std::optional<std::string_view> canonical_transition_name(std::string_view text) noexcept;

// The 249 canonical ids in byte order.
[[nodiscard]] std::span<const std::string_view> transition_ids() noexcept;

}  // namespace zelvane::render_resolve
