#pragma once
// The effect pipeline: chains of fullscreen passes, one per EffectPass, each
// reading the previous output and writing a new texture.
//
// Vocabulary
// - EffectPass (render_passes/pass_records.h): a row name of the effect table
//   (the canonical effect id) and its named uniforms.
// - The effect table (render_passes/effect_table.h): one row per id with its
//   uniform layout, slots and GLSL. effect_shader_table() is its view with
//   each row's complete fragment stage; effect_uniform_bytes() packs a pass's
//   block from the row's slots.
// - EffectPipelines: the pipeline cache of one compositor; a row's program is
//   built the first time a pass names it (through the context's program
//   cache, so a source shared by several rows or compositors compiles once).
//
// Threads: everything here runs on the owner thread of the GpuContext; the
// cache is not locked.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/gpu/gpu_context.h"
#include "zelvane/gpu/uniform_bytes.h"
#include "zelvane/render_passes/effect_table.h"
#include "zelvane/render_passes/pass_records.h"

namespace zelvane::effects {

struct EffectShaderRow {
  std::string name;
  std::string source;  // complete GLSL ES 3.00 fragment stage
  render_passes::UniformLayout layout = render_passes::UniformLayout::Look;
};

// The effect table's rows in its order; rows sharing a look hold equal source text.
[[nodiscard]] const std::vector<EffectShaderRow>& effect_shader_table();
[[nodiscard]] const EffectShaderRow* find_effect_shader(std::string_view name);

// The bytes of the pass's uniform block for a chain of width x height, from
// the slots of its row (a name no row has packs as a look). Fails with the
// first required slot's lookup failure, in slot order.
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> effect_uniform_bytes(
    const render_passes::EffectPass& pass, std::uint32_t width, std::uint32_t height);

// Scalar and vector lookups. Failures: "Missing uniform '<u>' for shader
// '<s>'", "Uniform '<u>' for shader '<s>' must be a number" and, for a
// vector of another length or a scalar, "... must be a vector of length <n>".
[[nodiscard]] std::expected<float, std::string> effect_scalar(const render_passes::EffectPass& pass,
                                                              std::string_view name);
[[nodiscard]] std::expected<std::vector<float>, std::string> effect_vector(const render_passes::EffectPass& pass,
                                                                           std::string_view name, std::size_t length);

struct EffectPipelines {
  // Row name -> linked program, filled on first use and never emptied; the
  // one part that changes behind a const reference (one thread at a time).
  mutable std::unordered_map<std::string, std::uint32_t> pipelines;
};

struct EffectInput {
  gpu::GpuTexture texture;
  std::vector<render_passes::EffectPass> passes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

[[nodiscard]] EffectPipelines create_effects_fullscreen_pipeline(gpu::GpuContext& context);

// Records one pass per EffectPass; returns the last output (never the input).
// Fails with "At least one effect pass is required" for an empty chain,
// "Unknown effect shader '<s>'" or a uniform lookup's text.
// Output textures come from `acquire` when given, else each is created.
[[nodiscard]] std::expected<gpu::GpuTexture, std::string> run_effect_chain(const EffectPipelines& pipelines,
                                                                           gpu::GpuContext& context,
                                                                           gpu::CommandEncoder& encoder,
                                                                           const EffectInput& input,
                                                                           const gpu::AcquireTexture& acquire = {});

// Compiles one row's source (for the table-driven test and warm-up).
[[nodiscard]] std::expected<std::uint32_t, std::string> compile_effect_row(gpu::GpuContext& context,
                                                                           const EffectShaderRow& row);

}  // namespace zelvane::effects
