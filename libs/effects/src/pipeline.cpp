#include "zelvane/effects/pipeline.h"

#include <fmt/format.h>

#include "zelvane/gpu/row_programs.h"

namespace zelvane::effects {

namespace {

std::string missing_uniform(std::string_view uniform, std::string_view shader) {
  return fmt::format("Missing uniform '{}' for shader '{}'", uniform, shader);
}

}  // namespace

std::expected<float, std::string> effect_scalar(const EffectPass& pass, std::string_view name) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(missing_uniform(name, pass.shader));
  }
  if (const float* f = std::get_if<float>(&it->second)) return *f;
  return std::unexpected(
      fmt::format("Uniform '{}' for shader '{}' must be a number", name, pass.shader));
}

std::expected<std::vector<float>, std::string> effect_vector(const EffectPass& pass,
                                                             std::string_view name,
                                                             std::size_t length) {
  auto it = pass.uniforms.find(std::string(name));
  if (it == pass.uniforms.end()) {
    return std::unexpected(missing_uniform(name, pass.shader));
  }
  const auto* v = std::get_if<std::vector<float>>(&it->second);
  if (v == nullptr || v->size() != length) {
    return std::unexpected(fmt::format("Uniform '{}' for shader '{}' must be a vector of length {}",
                                       name, pass.shader, length));
  }
  return *v;
}

namespace {

struct Slot {
  std::string_view shader;
  std::string_view x, y, z;
};

// Required scalars of the basic shaders, in lookup order x, y, z.
constexpr Slot kBasicSlots[] = {
    {"glow", "u_intensity", {}, {}},
    {"sepia", "u_intensity", {}, {}},
    {"invert", "u_intensity", {}, {}},
    {"emboss", "u_intensity", {}, {}},
    {"mirror", "u_intensity", {}, {}},
    {"duotone", "u_intensity", {}, {}},
    {"grayscale", "u_intensity", {}, {}},
    {"chromatic-aberration", "u_intensity", {}, {}},
    {"noise", "u_intensity", "u_seed", {}},
    {"glitch", "u_intensity", "u_amount", {}},
    {"vignette", "u_intensity", "u_spread", {}},
    {"kaleidoscope", "u_intensity", "u_segments", {}},
    {"scanlines", "u_intensity", "u_line_width", {}},
    {"levels", "u_shadows", "u_midtones", "u_highlights"},
    {"color-temperature", "u_temperature", "u_tint", {}},
    {"highlights-shadows", "u_highlights", "u_shadows", {}},
    {"sharpen", "u_strength", {}, {}},
    {"edge-detect", "u_strength", {}, {}},
    {"brightness", "u_brightness", {}, {}},
    {"contrast", "u_contrast", {}, {}},
    {"saturation", "u_saturation", {}, {}},
    {"hue-rotate", "u_angle", {}, {}},
    {"pixelate", "u_pixel_size", {}, {}},
    {"posterize", "u_levels", {}, {}},
    {"exposure", "u_exposure", {}, {}},
    {"vibrance", "u_vibrance", {}, {}},
    {"clarity", "u_clarity", {}, {}},
    {"dehaze", "u_dehaze", {}, {}},
};

float optional_scalar(const EffectPass& pass, std::string_view name, float fallback) {
  auto v = effect_scalar(pass, name);
  return v ? *v : fallback;
}

}  // namespace

std::expected<std::vector<std::byte>, std::string> effect_uniform_bytes(const EffectPass& pass,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height) {
  const std::string& name = pass.shader;
  auto header = [&](gpu::UniformBytes& b) {
    b.f32(0, static_cast<float>(width));
    b.f32(4, static_cast<float>(height));
  };
  if (name == "lift-gamma-gain") {
    auto k = effect_scalar(pass, "u_intensity");
    if (!k) return std::unexpected(k.error());
    gpu::UniformBytes b(80);
    header(b);
    b.f32(16, *k);
    std::size_t offset = 32;
    for (auto [uniform, w] : {std::pair{"u_lift", 0.0f}, std::pair{"u_gamma", 1.0f},
                              std::pair{"u_gain", 1.0f}}) {
      auto v = effect_vector(pass, uniform, 3);
      if (!v) return std::unexpected(v.error());
      for (std::size_t i = 0; i < 3; ++i) b.f32(offset + 4 * i, (*v)[i]);
      b.f32(offset + 12, w);
      offset += 16;
    }
    return std::move(b).take();
  }
  if (name == "hsl-secondary") {
    static constexpr std::string_view names[] = {
        "u_intensity",  "u_hue_shift",      "u_sat_scale", "u_lum_scale",
        "u_hue_center", "u_hue_width",      "u_hue_softness", "u_range_softness",
        "u_sat_min",    "u_sat_max",        "u_lum_min",   "u_lum_max"};
    gpu::UniformBytes b(64);
    header(b);
    for (std::size_t i = 0; i < 12; ++i) {
      auto v = effect_scalar(pass, names[i]);
      if (!v) return std::unexpected(v.error());
      b.f32(16 + 4 * i, *v);
    }
    return std::move(b).take();
  }
  if (name == "curves-rgb" || name == "hue-curves") {
    auto k = effect_scalar(pass, "u_intensity");
    if (!k) return std::unexpected(k.error());
    auto lut = effect_vector(pass, "u_lut", 132);
    if (!lut) return std::unexpected(lut.error());
    gpu::UniformBytes b(560);
    header(b);
    b.f32(16, *k);
    for (std::size_t i = 0; i < 132; ++i) b.f32(32 + 4 * i, (*lut)[i]);
    return std::move(b).take();
  }
  const Slot* slot = nullptr;
  for (const Slot& s : kBasicSlots) {
    if (s.shader == name) slot = &s;
  }
  const bool basic = slot != nullptr || name == "gaussian-blur" || name == "core-matte";
  if (!basic) {
    gpu::UniformBytes b(48);
    header(b);
    float progress = 0.5f;
    if (auto p = effect_scalar(pass, "u_progress")) {
      progress = *p;
    } else if (auto t = effect_scalar(pass, "u_time")) {
      progress = *t;
    }
    b.f32(8, progress);
    b.f32(16, optional_scalar(pass, "u_intensity", 1.0f));
    b.f32(20, optional_scalar(pass, "u_amount", 0.0f));
    b.f32(32, optional_scalar(pass, "u_color_r", 1.0f));
    b.f32(36, optional_scalar(pass, "u_color_g", 1.0f));
    b.f32(40, optional_scalar(pass, "u_color_b", 1.0f));
    b.f32(44, 1.0f);
    return std::move(b).take();
  }
  gpu::UniformBytes b(32);
  header(b);
  if (name == "gaussian-blur") {
    auto sigma = effect_scalar(pass, "u_sigma");
    if (!sigma) return std::unexpected(sigma.error());
    auto step = effect_scalar(pass, "u_step");
    if (!step) return std::unexpected(step.error());
    auto dir = effect_vector(pass, "u_direction", 2);
    if (!dir) return std::unexpected(dir.error());
    b.f32(8, (*dir)[0]);
    b.f32(12, (*dir)[1]);
    b.f32(16, *sigma);
    b.f32(20, *step);
    return std::move(b).take();
  }
  if (name == "core-matte") {
    static constexpr std::pair<std::string_view, std::size_t> order[] = {
        {"u_center_x", 8}, {"u_center_y", 12}, {"u_width", 16}, {"u_height", 20}, {"u_feather", 24}};
    for (auto [uniform, offset] : order) {
      auto v = effect_scalar(pass, uniform);
      if (!v) return std::unexpected(v.error());
      b.f32(offset, *v);
    }
    return std::move(b).take();
  }
  std::size_t offset = 16;
  for (std::string_view uniform : {slot->x, slot->y, slot->z}) {
    if (!uniform.empty()) {
      auto v = effect_scalar(pass, uniform);
      if (!v) return std::unexpected(v.error());
      b.f32(offset, *v);
    }
    offset += 4;
  }
  return std::move(b).take();
}

const EffectShaderRow* find_effect_shader(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const EffectShaderRow*> m;
    for (const auto& row : effect_shader_table()) m.emplace(row.name, &row);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::expected<std::uint32_t, std::string> compile_effect_row(gpu::GpuContext& context,
                                                             const EffectShaderRow& row) {
  const std::string_view samplers[] = {"input_texture"};
  return context.program("effects-" + row.name + "-shader", row.source, samplers);
}

EffectPipelines create_effects_fullscreen_pipeline(gpu::GpuContext&) { return {}; }

std::expected<gpu::GpuTexture, std::string> run_effect_chain(const EffectPipelines& pipelines,
                                                             gpu::GpuContext& context,
                                                             gpu::CommandEncoder& encoder,
                                                             const EffectInput& input,
                                                             const gpu::AcquireTexture& acquire) {
  if (input.passes.empty()) return std::unexpected("At least one effect pass is required");
  gpu::GpuTexture current = input.texture;
  for (const EffectPass& pass : input.passes) {
    // Uniforms are read before the shader is looked up, so a basic pass with
    // a missing uniform reports that first.
    auto bytes = effect_uniform_bytes(pass, input.width, input.height);
    if (!bytes) return std::unexpected(bytes.error());
    auto program = gpu::row_program(pipelines.pipelines, context, pass.shader, "effect",
                                    [](const std::string& n) { return find_effect_shader(n); },
                                    [](gpu::GpuContext& c, const EffectShaderRow& r) { return compile_effect_row(c, r); });
    if (!program) return std::unexpected(program.error());
    auto output = gpu::acquire_or_create(context, acquire, input.width, input.height,
                                         "effects-pass-output");
    gpu::RenderPass rp;
    rp.label = "effects-render-pass";
    rp.target = output;
    rp.program = *program;
    rp.inputs.push_back({current, gpu::SamplerKind::Linear});
    rp.uniforms = std::move(*bytes);
    encoder.record(std::move(rp));
    current = output;
  }
  return current;
}

}  // namespace zelvane::effects
