#pragma once
// The effect table: one row per effect id, the one place that says what an
// effect is.
//
// Vocabulary
// - EffectRow: the id, the aliases the resolver also accepts, the uniform
//   layout (a UniformBlock, uniform_block.h), the slots (which uniform of the
//   pass goes where in the block, from which parameter key, with which
//   default) and the row's GLSL (helper functions and fragment_main).
// - The resolver (render-resolve) reads a type string to a row and walks its
//   slots to build the pass, or calls the row's own builder (the blur, the
//   curves and the colour wheels compute their uniforms). The effects
//   pipeline packs the block from the same slots and compiles
//   effect_fragment_body() behind the GPU prelude.
// - A new effect is one row in effect_table.cpp and its GLSL.
//
// Rows are constexpr data; every call here is safe from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/render_passes/uniform_block.h"

namespace zelvane::render_passes {

enum class UniformLayout : std::uint8_t { Basic, Curve, LiftGammaGain, Secondary, Look };

// Basic: resolution, direction, scalars. Curve: + 33 vec4 of table. LiftGammaGain:
// + lift, gamma, gain. Secondary: + two vec4 qualifiers. Look: resolution,
// progress, scalars, colour (the transitions' block too).
[[nodiscard]] const UniformBlock& effect_block(UniformLayout layout) noexcept;

enum class EffectRole : std::uint8_t {
  Catalogued,   // answered by both canonical_effect_name and resolve_effect_id
  ResolveOnly,  // the grading ids only resolve_effect_id knows
  Internal,     // a shader row that no effect type names (the core matte)
};

// How the resolver builds the row's passes.
enum class EffectBuilder : std::uint8_t {
  Slots,          // one pass: every slot with a key, read from the parameters
  GaussianBlur,   // the separable blur passes
  RgbCurves,      // u_intensity and the curves table
  HueCurves,      // u_intensity and the hue curves table
  LiftGammaGain,  // u_intensity and the three colour wheels
};

// The row's GLSL after the uniform block and the shared helpers: its own
// functions, then `vec4 fragment_main()`.
using GlslBody = std::string (*)();

struct EffectRow {
  std::string_view id;
  EffectRole role = EffectRole::Catalogued;
  UniformLayout layout = UniformLayout::Look;
  std::span<const UniformSlot> slots = {};
  GlslBody glsl = nullptr;
  EffectBuilder builder = EffectBuilder::Slots;
  std::span<const std::string_view> aliases = {};  // exact texts resolve_effect_id also accepts
};

// The table: the grading and filter rows, the looks in byte order of id, then
// the internal rows.
[[nodiscard]] std::span<const EffectRow> effect_rows() noexcept;

// The slots of every look row: what a pass of a name no row has packs as.
[[nodiscard]] std::span<const UniformSlot> look_slots() noexcept;

// Exact id of any row, internal ones included; null when none.
[[nodiscard]] const EffectRow* find_effect_row(std::string_view id) noexcept;
// A row that is not internal, named by its id exactly or with every "-"
// written as "_" (never a mix); null when none. No alias matches.
[[nodiscard]] const EffectRow* match_effect_id(std::string_view text) noexcept;
// The row whose aliases hold `text` exactly; null when none.
[[nodiscard]] const EffectRow* find_effect_alias(std::string_view text) noexcept;

// Ids of the rows that are not internal, in table order: the grading and
// filter ids, then the looks. The first part alone is grading_effect_ids().
[[nodiscard]] std::span<const std::string_view> effect_ids() noexcept;
[[nodiscard]] std::span<const std::string_view> grading_effect_ids() noexcept;

// Everything of the row's fragment stage after the GPU prelude: the uniform
// block, the shared helpers (input_texture, sample_at, luma, ...), the row's
// GLSL and main. Rows that share a look give equal text.
[[nodiscard]] std::string effect_fragment_body(const EffectRow& row);

}  // namespace zelvane::render_passes
