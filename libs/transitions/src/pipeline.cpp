/*
 * Packs a transition's uniforms, links its program and runs a chain of transitions over two
 * pictures. The chain itself is driven by run_row_passes, which gets the byte packing, the row
 * lookup and the linking as callbacks. Lookup goes from a name to a row of the transition table
 * and from there, by position, to the matching shader source.
 */
#include "zelvane/transitions/pipeline.h"

#include <fmt/format.h>

#include "zelvane/gpu/row_programs.h"

namespace zelvane::transitions {

std::expected<float, std::string> transition_uniform(const render_passes::TransitionPass& pass, std::string_view name) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(fmt::format("Missing uniform '{}' for shader '{}'", name, pass.shader));
  }
  // Only a plain float counts as a number; a vector fails even when it holds one element.
  if (const float* f = std::get_if<float>(&it->second)) return *f;
  return std::unexpected(fmt::format("Uniform '{}' for shader '{}' must be a number", name, pass.shader));
}

std::vector<std::byte> transition_uniform_bytes(const render_passes::TransitionPass& pass, std::uint32_t width,
                                                std::uint32_t height) {
  const render_passes::UniformBlock& block = render_passes::kProgressBlock;
  const render_passes::TransitionRow* row = render_passes::find_transition_row(pass.shader);
  const auto slots = row != nullptr ? row->slots : render_passes::progress_slots();
  gpu::UniformBytes b(block.size());
  const std::size_t resolution = block.offset_of("resolution");
  b.f32(resolution, static_cast<float>(width));
  b.f32(resolution + 4, static_cast<float>(height));
  for (const render_passes::UniformSlot& slot : slots) {
    float value = slot.fallback;
    // A fixed slot writes its fallback whatever the pass holds under that name. For the other
    // slots a lookup error is discarded and the fallback stays.
    if (slot.presence != render_passes::SlotPresence::Fixed) {
      if (auto v = transition_uniform(pass, slot.uniform)) value = *v;
    }
    b.f32(slot.offset_in(block), value);
  }
  return std::move(b).take();
}

const TransitionShaderRow* find_transition_shader(std::string_view name) {
  const render_passes::TransitionRow* row = render_passes::find_transition_row(name);
  if (row == nullptr) return nullptr;
  // The shader table is built from the same rows in the same order, so the distance from the first
  // row is also the index here: the fourth row gives entry 3. Filtering or sorting either table
  // alone would pair names with the wrong source. The pointer stays valid because the table is a
  // static constant.
  return &transition_shader_table()[static_cast<std::size_t>(row - render_passes::transition_rows().data())];
}

std::expected<std::uint32_t, std::string> compile_transition_row(gpu::GpuContext& context,
                                                                 const TransitionShaderRow& row) {
  // The order matches the pair of input textures handed over in run_transition_passes: a first,
  // then b.
  const std::string_view samplers[] = {"texture_a", "texture_b"};
  return context.program("transitions-" + row.name + "-shader", row.source, samplers);
}

TransitionPipelines build_transition_pipeline(gpu::GpuContext&) { return {}; }

std::expected<TransitionPipelines, std::string> build_all_transition_pipelines(gpu::GpuContext& context) {
  TransitionPipelines out;
  for (const auto& row : transition_shader_table()) {
    auto program = compile_transition_row(context, row);
    // The first failure ends the loop, and the partly filled record is discarded.
    if (!program) return std::unexpected(program.error());
    out.pipelines.emplace(row.name, *program);
  }
  return out;
}

std::expected<gpu::GpuTexture, std::string> run_transition_passes(const TransitionPipelines& pipelines,
                                                                  gpu::GpuContext& context,
                                                                  gpu::CommandEncoder& encoder,
                                                                  const TransitionInput& input,
                                                                  const gpu::AcquireTexture& acquire) {
  constexpr gpu::RowPassNames kNames{"transition", "transitions-pass-output", "transitions-render-pass",
                                     "At least one transition pass is required"};
  return gpu::run_row_passes<render_passes::TransitionPass>(
      pipelines.pipelines, context, encoder, input.passes, {input.texture_a, input.texture_b}, input.width,
      input.height, acquire, kNames,
      [&](const render_passes::TransitionPass& pass) -> std::expected<std::vector<std::byte>, std::string> {
        // Packing cannot fail, so a pass that lacks uniforms still draws with the defaults.
        return transition_uniform_bytes(pass, input.width, input.height);
      },
      [](const std::string& n) { return find_transition_shader(n); },
      [](gpu::GpuContext& c, const TransitionShaderRow& r) { return compile_transition_row(c, r); });
}

}  // namespace zelvane::transitions
