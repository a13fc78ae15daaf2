#include "zelvane/masks/sdf.h"

#include <cmath>
#include <string_view>

#include "zelvane/gpu/uniform_bytes.h"

namespace zelvane::masks {

namespace {

const char* const kSeedCodec = R"(
vec4 encode_seed(vec2 p) {
  float xh = floor(p.x / 256.0);
  float yh = floor(p.y / 256.0);
  return vec4(xh / 255.0, (p.x - 256.0 * xh) / 255.0, yh / 255.0, (p.y - 256.0 * yh) / 255.0);
}
vec2 decode_seed(vec4 c) {
  return vec2(floor(c.r * 255.0 + 0.5) * 256.0 + floor(c.g * 255.0 + 0.5),
              floor(c.b * 255.0 + 0.5) * 256.0 + floor(c.a * 255.0 + 0.5));
}
bool is_no_seed(vec4 c) { return c.r > 0.99 && c.g > 0.99 && c.b > 0.99 && c.a > 0.99; }
)";

std::string init_source() {
  return gpu::fragment_prelude() + R"(
uniform highp sampler2D input_texture;
layout(std140) uniform Uniforms { vec2 resolution; float invert; float _padding; } uniforms;
)" + kSeedCodec + R"(
vec4 fragment_main() {
  float m = textureLod(input_texture, tex_coord, 0.0).r;
  bool seed = uniforms.invert > 0.5 ? (m < 0.5) : (m > 0.5);
  if (seed) return encode_seed(floor(tex_coord * uniforms.resolution));
  return vec4(1.0);
}
void main() { frag_color = fragment_main(); }
)";
}

std::string step_source() {
  return gpu::fragment_prelude() + R"(
uniform highp sampler2D input_texture;
layout(std140) uniform Uniforms { vec2 resolution; float step_size; float _padding; } uniforms;
)" + kSeedCodec + R"(
vec4 fragment_main() {
  vec2 pixel = floor(tex_coord * uniforms.resolution);
  vec2 texel = 1.0 / uniforms.resolution;
  float best = 1e10;
  vec2 best_seed = vec2(65535.0);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 q = tex_coord + vec2(float(i), float(j)) * uniforms.step_size * texel;
      if (q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0) continue;
      vec4 c = textureLod(input_texture, q, 0.0);
      if (is_no_seed(c)) continue;
      vec2 s = decode_seed(c);
      float d = distance(pixel, s);
      if (d < best) { best = d; best_seed = s; }
    }
  }
  if (best < 1e9) return encode_seed(best_seed);
  return vec4(1.0);
}
void main() { frag_color = fragment_main(); }
)";
}

std::string distance_source() {
  return gpu::fragment_prelude() + R"(
uniform highp sampler2D inside_texture;
uniform highp sampler2D outside_texture;
layout(std140) uniform Uniforms { vec2 resolution; float feather_half; float _padding; } uniforms;
)" + kSeedCodec + R"(
vec4 fragment_main() {
  vec2 pixel = floor(tex_coord * uniforms.resolution);
  vec4 i = textureLod(inside_texture, tex_coord, 0.0);
  vec4 o = textureLod(outside_texture, tex_coord, 0.0);
  float d_in = is_no_seed(i) ? 100000.0 : distance(pixel, decode_seed(i));
  float d_out = is_no_seed(o) ? 100000.0 : distance(pixel, decode_seed(o));
  float signed_distance = d_out - d_in;
  float h = uniforms.feather_half;
  float alpha = smoothstep(-h, h, signed_distance);
  return vec4(alpha);
}
void main() { frag_color = fragment_main(); }
)";
}

std::vector<std::byte> uniforms16(float w, float h, float third) {
  gpu::UniformBytes b(16);
  b.f32(0, w);
  b.f32(4, h);
  b.f32(8, third);
  return std::move(b).take();
}

void jump_flood_pass(gpu::CommandEncoder& encoder, const gpu::GpuTexture& input,
                     const gpu::GpuTexture& output, std::uint32_t program,
                     std::vector<std::byte> uniform_bytes) {
  gpu::RenderPass pass;
  pass.label = "gpu-sdf-render-pass";
  pass.target = output;
  pass.clear = {1.0f, 1.0f, 1.0f, 1.0f};
  pass.program = program;
  pass.inputs.push_back({input, gpu::SamplerKind::Nearest});
  pass.uniforms = std::move(uniform_bytes);
  encoder.record(std::move(pass));
}

}  // namespace

std::expected<JfaPipelines, std::string> build_jfa_pipelines(gpu::GpuContext& context) {
  const std::string_view samplers[] = {"input_texture"};
  auto seed = context.program("gpu-jfa-init-shader", init_source(), samplers);
  if (!seed) return std::unexpected(seed.error());
  auto step = context.program("gpu-jfa-step-shader", step_source(), samplers);
  if (!step) return std::unexpected(step.error());
  return JfaPipelines{*seed, *step};
}

std::expected<MaskPipelines, std::string> build_mask_distance_pipeline(gpu::GpuContext& context) {
  const std::string_view samplers[] = {"inside_texture", "outside_texture"};
  auto distance =
      context.program("gpu-mask-distance-fragment-shader", distance_source(), samplers);
  if (!distance) return std::unexpected(distance.error());
  auto jfa = build_jfa_pipelines(context);
  if (!jfa) return std::unexpected(jfa.error());
  return MaskPipelines{*jfa, *distance};
}

std::uint32_t jump_flood_step_count(std::uint32_t width, std::uint32_t height) {
  float m = static_cast<float>(std::max(width, height));
  float n = std::ceil(std::log2(m));
  if (!(n > 0.0f)) return 0;
  return static_cast<std::uint32_t>(n);
}

gpu::GpuTexture jump_flood_distance(const MaskPipelines& pipelines, gpu::GpuContext& context,
                                    gpu::CommandEncoder& encoder, const gpu::GpuTexture& mask,
                                    std::uint32_t width, std::uint32_t height, bool invert,
                                    const gpu::AcquireTexture& acquire) {
  auto ping = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-ping-texture");
  auto pong = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-pong-texture");
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  jump_flood_pass(encoder, mask, ping, pipelines.jfa.seed_pipeline,
                  uniforms16(w, h, invert ? 1.0f : 0.0f));
  const std::uint32_t n = jump_flood_step_count(width, height);
  bool read_ping = true;
  for (std::uint32_t k = n; k >= 1; --k) {
    float step = std::max(1.0f, std::exp2(static_cast<float>(k) - 1.0f));
    jump_flood_pass(encoder, read_ping ? ping : pong, read_ping ? pong : ping,
                    pipelines.jfa.step_pipeline, uniforms16(w, h, step));
    read_ping = !read_ping;
  }
  return read_ping ? ping : pong;
}

gpu::GpuTexture mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context,
                             gpu::CommandEncoder& encoder, const gpu::GpuTexture& mask,
                             std::uint32_t width, std::uint32_t height, float feather,
                             const gpu::AcquireTexture& acquire) {
  auto inside = jump_flood_distance(pipelines, context, encoder, mask, width, height, false, acquire);
  auto outside = jump_flood_distance(pipelines, context, encoder, mask, width, height, true, acquire);
  auto output = gpu::acquire_or_create(context, acquire, width, height, "masks-feather-output");
  gpu::RenderPass pass;
  pass.label = "gpu-mask-distance-render-pass";
  pass.target = output;
  pass.program = pipelines.distance_pipeline;
  pass.inputs.push_back({inside, gpu::SamplerKind::Nearest});
  pass.inputs.push_back({outside, gpu::SamplerKind::Nearest});
  pass.uniforms = uniforms16(static_cast<float>(width), static_cast<float>(height), feather * 0.5f);
  encoder.record(std::move(pass));
  return output;
}

}  // namespace zelvane::masks
