#include "zelvane/transitions/pipeline.h"

#include <fmt/format.h>

#include "zelvane/gpu/row_programs.h"

#include <initializer_list>

namespace zelvane::transitions {

std::expected<float, std::string> transition_uniform(const TransitionPass& pass,
                                                         std::string_view name) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(fmt::format("Missing uniform '{}' for shader '{}'", name, pass.shader));
  }
  if (const float* f = std::get_if<float>(&it->second)) return *f;
  return std::unexpected(
      fmt::format("Uniform '{}' for shader '{}' must be a number", name, pass.shader));
}

namespace {

// One row of the uniform filling table: the names it serves and, for
// scalars.x, scalars.y and the colour, the uniform read with its default.
// An empty uniform name leaves the slot at its fixed value.
struct Slot {
  const char* uniform;
  float fallback;
};
struct Filling {
  std::initializer_list<const char*> names;
  Slot x, y;
  bool colour;
  Slot r, g, b;
};

const Filling kFillings[] = {
    {{"wipe-left", "wipe-right", "wipe-up", "wipe-down", "iris-circle", "iris-diamond", "iris-square",
      "iris-cross", "radial-wipe", "clock-wipe", "inset-wipe"},
     {"u_softness", 0}, {nullptr, 0}, false, {}, {}, {}},
    {{"gradient-wipe"}, {"u_softness", 0}, {"u_direction", 0}, false, {}, {}, {}},
    {{"wedge-wipe"}, {"u_angle", 90}, {"u_softness", 0}, false, {}, {}, {}},
    {{"zoom-in", "zoom-out", "rotate", "cross-zoom", "whip"}, {"u_intensity", 2}, {nullptr, 0}, false, {}, {}, {}},
    {{"swing"}, {"u_intensity", 1}, {nullptr, 0}, false, {}, {}, {}},
    {{"glitch-transition"}, {"u_intensity", 0.5f}, {nullptr, 0}, false, {}, {}, {}},
    {{"flash"}, {"u_intensity", 1}, {nullptr, 0}, true, {"u_color_r", 1}, {"u_color_g", 1}, {"u_color_b", 1}},
    {{"light-leak", "paint-splatter", "film-burn"}, {"u_intensity", 1}, {nullptr, 0}, true,
     {"u_color_r", 1}, {"u_color_g", 0.7f}, {"u_color_b", 0.3f}},
    {{"dip-to-color"}, {nullptr, 0}, {nullptr, 0}, true, {"u_color_r", 0}, {"u_color_g", 0}, {"u_color_b", 0}},
    {{"slow-zoom-in"}, {"u_max_zoom", 0.12f}, {"u_fade_out_frac", 0.05f}, false, {}, {}, {}},
    {{"checker", "zigzag-blocks", "spiral-boxes", "random-blocks"}, {"u_grid_size", 4}, {nullptr, 0}, false, {}, {}, {}},
    {{"stripes"}, {"u_stripe_count", 8}, {"u_direction", 0}, false, {}, {}, {}},
    {{"venetian-blinds"}, {"u_blind_count", 8}, {"u_direction", 0}, false, {}, {}, {}},
    {{"band-wipe", "band-slide"}, {"u_band_count", 6}, {nullptr, 0}, false, {}, {}, {}},
    {{"spin"}, {"u_rotations", 1}, {nullptr, 0}, false, {}, {}, {}},
    {{"blur-dissolve"}, {"u_blur_amount", 20}, {nullptr, 0}, false, {}, {}, {}},
    {{"pixelate-transition"}, {"u_max_pixel_size", 40}, {nullptr, 0}, false, {}, {}, {}},
    {{"ripple"}, {"u_amplitude", 0.05f}, {"u_frequency", 20}, false, {}, {}, {}},
    {{"honeycomb"}, {"u_size", 0.15f}, {nullptr, 0}, false, {}, {}, {}},
    {{"film-dissolve"}, {"u_grain", 0.5f}, {nullptr, 0}, false, {}, {}, {}},
};

float read_slot(const TransitionPass& pass, const Slot& slot) {
  if (slot.uniform == nullptr) return 0.0f;
  // "u_direction" has no default of its own: anything but a scalar gives 0.
  auto v = transition_uniform(pass, slot.uniform);
  return v ? *v : slot.fallback;
}

}  // namespace

std::vector<std::byte> transition_uniform_bytes(const TransitionPass& pass, std::uint32_t width,
                                                std::uint32_t height) {
  gpu::UniformBytes b(48);
  b.f32(0, static_cast<float>(width));
  b.f32(4, static_cast<float>(height));
  auto progress = transition_uniform(pass, "u_progress");
  b.f32(8, progress ? *progress : 0.5f);
  for (const Filling& f : kFillings) {
    bool match = false;
    for (const char* n : f.names) match = match || pass.shader == n;
    if (!match) continue;
    b.f32(16, read_slot(pass, f.x));
    b.f32(20, read_slot(pass, f.y));
    if (f.colour) {
      b.f32(32, read_slot(pass, f.r));
      b.f32(36, read_slot(pass, f.g));
      b.f32(40, read_slot(pass, f.b));
      b.f32(44, 1.0f);
    }
    break;
  }
  return std::move(b).take();
}

const TransitionShaderRow* find_transition_shader(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const TransitionShaderRow*> m;
    for (const auto& row : transition_shader_table()) m.emplace(row.name, &row);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::expected<std::uint32_t, std::string> compile_transition_row(gpu::GpuContext& context,
                                                                 const TransitionShaderRow& row) {
  const std::string_view samplers[] = {"texture_a", "texture_b"};
  return context.program("transitions-" + row.name + "-shader", row.source, samplers);
}

TransitionPipelines build_transition_pipeline(gpu::GpuContext&) { return {}; }

std::expected<TransitionPipelines, std::string> build_all_transition_pipelines(
    gpu::GpuContext& context) {
  TransitionPipelines out;
  for (const auto& row : transition_shader_table()) {
    auto program = compile_transition_row(context, row);
    if (!program) return std::unexpected(program.error());
    out.pipelines.emplace(row.name, *program);
  }
  return out;
}

std::expected<gpu::GpuTexture, std::string> run_transition_passes(
    const TransitionPipelines& pipelines, gpu::GpuContext& context, gpu::CommandEncoder& encoder,
    const TransitionInput& input, const gpu::AcquireTexture& acquire) {
  gpu::GpuTexture a = input.texture_a;
  gpu::GpuTexture b = input.texture_b;
  gpu::GpuTexture last;
  for (const TransitionPass& pass : input.passes) {
    auto bytes = transition_uniform_bytes(pass, input.width, input.height);
    auto program = gpu::row_program(pipelines.pipelines, context, pass.shader, "transition",
                                    [](const std::string& n) { return find_transition_shader(n); },
                                    [](gpu::GpuContext& c, const TransitionShaderRow& r) { return compile_transition_row(c, r); });
    if (!program) return std::unexpected(program.error());
    auto target = gpu::acquire_or_create(context, acquire, input.width, input.height,
                                         "transitions-pass-output");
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
