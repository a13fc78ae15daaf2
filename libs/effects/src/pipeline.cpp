/*
 * Turns each effect pass's named uniforms into the bytes of its shader's uniform block and records
 * a list of passes on an encoder. run_effect_chain leaves the loop to the shared row runner and
 * gives it callbacks for packing, finding and compiling. Packing and shader lookup both start from
 * the same effect row, so a block and its shader agree on the layout. Failures travel back as
 * texts that name the uniform and the shader.
 */
#include "zelvane/effects/pipeline.h"

#include <fmt/format.h>

#include "zelvane/gpu/row_programs.h"

namespace zelvane::effects {

namespace {

std::string missing_uniform(std::string_view uniform, std::string_view shader) {
  return fmt::format("Missing uniform '{}' for shader '{}'", uniform, shader);
}

}  // namespace

std::expected<float, std::string> effect_scalar(const render_passes::EffectPass& pass, std::string_view name) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(missing_uniform(name, pass.shader));
  }
  // The value must be held as a float: a vector of one element is refused as not a number.
  if (const float* f = std::get_if<float>(&it->second)) return *f;
  return std::unexpected(fmt::format("Uniform '{}' for shader '{}' must be a number", name, pass.shader));
}

std::expected<std::vector<float>, std::string> effect_vector(const render_passes::EffectPass& pass,
                                                             std::string_view name, std::size_t length) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(missing_uniform(name, pass.shader));
  }
  const auto* v = std::get_if<std::vector<float>>(&it->second);
  // A scalar gives null here, so a wrong type and a wrong length share one error text.
  if (v == nullptr || v->size() != length) {
    return std::unexpected(
        fmt::format("Uniform '{}' for shader '{}' must be a vector of length {}", name, pass.shader, length));
  }
  return *v;
}

namespace {

// A scalar slot's value: the uniform, else its alternative, else (when
// optional) the default.
std::expected<float, std::string> slot_scalar(const render_passes::EffectPass& pass,
                                              const render_passes::UniformSlot& slot) {
  using render_passes::SlotPresence;
  if (slot.presence == SlotPresence::Fixed) return slot.fallback;
  auto v = effect_scalar(pass, slot.uniform);
  // The alternative is tried after any failure of the first uniform, a wrong type included. If it
  // fails too, its own error is dropped and v still names the first uniform.
  if (!v && !slot.alt_uniform.empty()) {
    if (auto alt = effect_scalar(pass, slot.alt_uniform)) return *alt;
  }
  // An ill-typed value falls back just as a missing one does.
  if (!v && slot.presence == SlotPresence::Optional) return slot.fallback;
  return v;
}

}  // namespace

std::expected<std::vector<std::byte>, std::string> effect_uniform_bytes(const render_passes::EffectPass& pass,
                                                                        std::uint32_t width, std::uint32_t height) {
  const render_passes::EffectRow* row = render_passes::find_effect_row(pass.shader);
  // A pass that names no row packs as a look; running it fails on the name.
  const auto layout = row != nullptr ? row->layout : render_passes::UniformLayout::Look;
  // Slots and layout must come from the same row, because the slots' offsets are looked up in that
  // layout's block.
  const auto slots = row != nullptr ? row->slots : render_passes::look_slots();
  const render_passes::UniformBlock& block = render_passes::effect_block(layout);
  gpu::UniformBytes b(block.size());
  const std::size_t resolution = block.offset_of("resolution");
  b.f32(resolution, static_cast<float>(width));
  b.f32(resolution + 4, static_cast<float>(height));
  for (const render_passes::UniformSlot& slot : slots) {
    const std::size_t offset = slot.offset_in(block);
    // A length above 0 marks a vector slot, whose floats lie 4 bytes apart without padding. It has
    // no alternative or fallback, so a missing vector ends the packing.
    if (slot.length > 0) {
      auto v = effect_vector(pass, slot.uniform, slot.length);
      if (!v) return std::unexpected(v.error());
      for (std::size_t i = 0; i < v->size(); ++i) b.f32(offset + 4 * i, (*v)[i]);
      continue;
    }
    auto v = slot_scalar(pass, slot);
    if (!v) return std::unexpected(v.error());
    b.f32(offset, *v);
  }
  return std::move(b).take();
}

const EffectShaderRow* find_effect_shader(std::string_view name) {
  const render_passes::EffectRow* row = render_passes::find_effect_row(name);
  if (row == nullptr) return nullptr;
  // The row's distance from the start of effect_rows() is its index in the shader table. This
  // holds while the table has one entry per effect row in the same order.
  return &effect_shader_table()[static_cast<std::size_t>(row - render_passes::effect_rows().data())];
}

std::expected<std::uint32_t, std::string> compile_effect_row(gpu::GpuContext& context, const EffectShaderRow& row) {
  const std::string_view samplers[] = {"input_texture"};
  return context.program("effects-" + row.name + "-shader", row.source, samplers);
}

// The set starts empty and fills as chains run, so reusing it between chains saves building
// pipelines again.
EffectPipelines create_effects_fullscreen_pipeline(gpu::GpuContext&) { return {}; }

std::expected<gpu::GpuTexture, std::string> run_effect_chain(const EffectPipelines& pipelines, gpu::GpuContext& context,
                                                             gpu::CommandEncoder& encoder, const EffectInput& input,
                                                             const gpu::AcquireTexture& acquire) {
  // Uniforms are read before the shader is looked up, so a basic pass with a
  // missing uniform reports that first.
  constexpr gpu::RowPassNames kNames{"effect", "effects-pass-output", "effects-render-pass",
                                     "At least one effect pass is required"};
  return gpu::run_row_passes<render_passes::EffectPass>(
      pipelines.pipelines, context, encoder, input.passes, {input.texture}, input.width, input.height, acquire, kNames,
      [&](const render_passes::EffectPass& pass) { return effect_uniform_bytes(pass, input.width, input.height); },
      [](const std::string& n) { return find_effect_shader(n); },
      [](gpu::GpuContext& c, const EffectShaderRow& r) { return compile_effect_row(c, r); });
}

}  // namespace zelvane::effects
