#include "zelvane/transitions/pipeline.h"

#include <fmt/format.h>

#include "zelvane/gpu/row_programs.h"

namespace zelvane::transitions {

std::expected<float, std::string> transition_uniform(const render_passes::TransitionPass& pass, std::string_view name) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(fmt::format("Missing uniform '{}' for shader '{}'", name, pass.shader));
  }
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
  return &transition_shader_table()[static_cast<std::size_t>(row - render_passes::transition_rows().data())];
}

std::expected<std::uint32_t, std::string> compile_transition_row(gpu::GpuContext& context,
                                                                 const TransitionShaderRow& row) {
  const std::string_view samplers[] = {"texture_a", "texture_b"};
  return context.program("transitions-" + row.name + "-shader", row.source, samplers);
}

TransitionPipelines build_transition_pipeline(gpu::GpuContext&) { return {}; }

std::expected<TransitionPipelines, std::string> build_all_transition_pipelines(gpu::GpuContext& context) {
  TransitionPipelines out;
  for (const auto& row : transition_shader_table()) {
    auto program = compile_transition_row(context, row);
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
  gpu::GpuTexture a = input.texture_a;
  gpu::GpuTexture b = input.texture_b;
  gpu::GpuTexture last;
  for (const render_passes::TransitionPass& pass : input.passes) {
    auto bytes = transition_uniform_bytes(pass, input.width, input.height);
    auto program = gpu::row_program(
        pipelines.pipelines, context, pass.shader, "transition",
        [](const std::string& n) { return find_transition_shader(n); },
        [](gpu::GpuContext& c, const TransitionShaderRow& r) { return compile_transition_row(c, r); });
    if (!program) return std::unexpected(program.error());
    auto target = gpu::acquire_or_create(context, acquire, input.width, input.height, "transitions-pass-output");
    gpu::RenderPass rp;
    rp.label = "transitions-render-pass";
    rp.target = target;
    rp.program = *program;
    rp.inputs.push_back({a, gpu::SamplerKind::Linear});
    rp.inputs.push_back({b, gpu::SamplerKind::Linear});
    rp.uniforms = std::move(bytes);
    encoder.record(std::move(rp));
    a = target;
    b = target;
    last = target;
  }
  if (!last.valid()) return std::unexpected("At least one transition pass is required");
  return last;
}

}  // namespace zelvane::transitions
