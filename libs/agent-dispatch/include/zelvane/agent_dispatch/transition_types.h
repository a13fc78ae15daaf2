#pragma once
// Transition actions resolved to ids of the transition catalogue, the names of
// the transition shader table ("cross-dissolve", "slide-left", "3d-cube").
//
// The name table: for every catalogue id, "apply_" + the id with "-" written
// "_" + "_transition" -> the id; plus three legacy rows, apply_crossfade ->
// cross-dissolve, apply_dip_to_black -> fade-to-black and apply_dip_to_white ->
// fade-to-white. Built from render_resolve::transition_ids() on first use and
// never changed; exact, case-sensitive lookup.
//
// The resolver never fails: a name outside the table still gives an id by the
// fallback rule, which may name no catalogue transition. Thread-safe.

#include <span>
#include <string>
#include <string_view>

#include "zelvane/agent_dispatch/dispatch_records.h"

namespace zelvane::agent_dispatch {

struct TransitionNameRow {
  std::string name;     // the action name
  std::string_view id;  // the catalogue id
};

// The rows in byte order of their names.
[[nodiscard]] std::span<const TransitionNameRow> transition_name_table();

// apply_crossfade, apply_transition, apply_dip_to_black, apply_dip_to_white,
// and every name of at least 11 bytes that begins with "apply_" and ends with
// "_transition".
[[nodiscard]] bool is_transition_action(std::string_view name) noexcept;

// First rule that applies:
// 1. apply_transition with a text under "transitionType", else "type":
//    normalize_transition_word of it.
// 2. apply_slide/wipe/push_transition with a "direction" text: the base word,
//    "-", the direction with ASCII capitals lowered ("Left" -> "slide-left").
// 3. A row of the name table: its id.
// 4. Otherwise: drop "apply_", then "_transition" when at least 11 bytes remain
//    and end with it; normalize_transition_word of the rest
//    (apply_swoosh_left_transition -> swoosh-left; apply_transition -> transition).
[[nodiscard]] std::string resolve_transition_type(std::string_view name, const ParamMap& params);

// blur, blur_dissolve -> blur-dissolve; dissolve, crossfade, cross_fade ->
// cross-dissolve; dip_to_black, dip-to-black, fade_to_black -> fade-to-black
// (and the same for white); checkerboard, checker_board -> checker; any other
// word with every "_" written "-", letter case kept.
[[nodiscard]] std::string normalize_transition_word(std::string_view word);

}  // namespace zelvane::agent_dispatch
