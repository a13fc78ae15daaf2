#pragma once
// The transition pipeline: a chain of TransitionPass records mixing picture
// a (before) and picture b (after) under a progress from 0 (a) to 1 (b).
//
// Vocabulary
// - TransitionPass (render_passes/pass_records.h): a row name of the
//   transition table (the canonical transition id) and its named uniforms;
//   only the uniforms of the row's slots are read ("u_progress" and the
//   scalars and colour the row's GLSL uses).
// - The transition table (render_passes/transition_table.h): one row per id
//   with its slots and GLSL. transition_shader_table() is its view with each
//   row's complete fragment stage.
// - TransitionPipelines: the programs of one compositor by row name. They
//   are linked on first use through the context's program cache (which
//   compiles each distinct source once per context), so building the record
//   costs nothing; compile_transition_row() links one row ahead of time.
//
// Threads: the owner thread of the GpuContext only.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/gpu/gpu_context.h"
#include "zelvane/gpu/uniform_bytes.h"
#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_passes/transition_table.h"

namespace zelvane::transitions {

struct TransitionShaderRow {
  std::string name;
  std::string source;
};

[[nodiscard]] const std::vector<TransitionShaderRow>& transition_shader_table();
[[nodiscard]] const TransitionShaderRow* find_transition_shader(std::string_view name);

// The scalar under `name`; fails with "Missing uniform '<u>' for shader '<s>'"
// when absent and "Uniform '<u>' for shader '<s>' must be a number" for a vector.
[[nodiscard]] std::expected<float, std::string> transition_uniform(const render_passes::TransitionPass& pass,
                                                                   std::string_view name);

// The 48 bytes of the pass's uniform block (resolution, progress, scalars,
// colour) from the slots of its row; a slot whose uniform is absent or not a
// number takes its default, and a name no row has packs the progress alone.
[[nodiscard]] std::vector<std::byte> transition_uniform_bytes(const render_passes::TransitionPass& pass,
                                                              std::uint32_t width, std::uint32_t height);

struct TransitionPipelines {
  mutable std::unordered_map<std::string, std::uint32_t> pipelines;
};

struct TransitionInput {
  gpu::GpuTexture texture_a;
  gpu::GpuTexture texture_b;
  std::vector<render_passes::TransitionPass> passes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An empty record: rows are linked on first use.
[[nodiscard]] TransitionPipelines build_transition_pipeline(gpu::GpuContext& context);
// Links every row up front, for a caller that wants no compilation during
// its first frames; fails with the log of the first row that does not link.
[[nodiscard]] std::expected<TransitionPipelines, std::string> build_all_transition_pipelines(gpu::GpuContext& context);

// Records one pass per TransitionPass; the second and later passes read the
// previous output as both a and b. Returns the last output. Fails with "At
// least one transition pass is required" or "Unknown transition shader '<s>'".
[[nodiscard]] std::expected<gpu::GpuTexture, std::string> run_transition_passes(
    const TransitionPipelines& pipelines, gpu::GpuContext& context, gpu::CommandEncoder& encoder,
    const TransitionInput& input, const gpu::AcquireTexture& acquire = {});

[[nodiscard]] std::expected<std::uint32_t, std::string> compile_transition_row(gpu::GpuContext& context,
                                                                               const TransitionShaderRow& row);

}  // namespace zelvane::transitions
