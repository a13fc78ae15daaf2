#pragma once
// The transition table: one row per transition id, the one place that says
// what a transition is.
//
// Vocabulary
// - TransitionRow: the id, the aliases that also name it ("crossfade",
//   "wipe_left", ...), the slots of its uniform block (the progress first,
//   then what the row's GLSL reads as scalars and colour, with defaults) and
//   the row's GLSL body.
// - Every row uses the progress block (progress_block()): resolution,
//   progress, scalars and colour. The transitions pipeline packs it from the
//   row's slots and compiles transition_fragment_body() behind the GPU
//   prelude; the resolver reads type texts to ids here.
// - A new transition is one row in transition_table.cpp and its GLSL.
//
// Rows are constexpr data; every call here is safe from any thread.
#include <span>
#include <string>
#include <string_view>

#include "zelvane/render_passes/uniform_block.h"

namespace zelvane::render_passes {

// The GLSL of the row: the statements of `vec4 fragment_main()`, which sees
// uv, p (progress), sx, sy (scalars), rgb (colour), c = uv - 0.5 and res
// (resolution); A(q) and B(q) sample the pictures before and after.
using TransitionBody = std::string (*)();

struct TransitionRow {
  std::string_view id;
  std::span<const UniformSlot> slots = {};
  TransitionBody glsl = nullptr;
  std::span<const std::string_view> aliases = {};
};

[[nodiscard]] std::span<const TransitionRow> transition_rows() noexcept;

// Exact id; null when none.
[[nodiscard]] const TransitionRow* find_transition_row(std::string_view id) noexcept;
// The row named by an id or an alias, exactly; null when none.
[[nodiscard]] const TransitionRow* match_transition_text(std::string_view text) noexcept;

// The ids in byte order.
[[nodiscard]] std::span<const std::string_view> transition_ids() noexcept;

// The slots a pass of a name no row has packs: the progress alone.
[[nodiscard]] std::span<const UniformSlot> progress_slots() noexcept;

// Everything of the row's fragment stage after the GPU prelude.
[[nodiscard]] std::string transition_fragment_body(const TransitionRow& row);

}  // namespace zelvane::render_passes
