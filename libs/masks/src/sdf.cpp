#include "zelvane/masks/sdf.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "zelvane/base/saturating_cast.h"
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
)" + kSeedCodec +
         R"(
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
)" + kSeedCodec +
         R"(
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
)" + kSeedCodec +
         R"(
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

// The feather's single flood. Each texel holds whether it lies inside the mask
// (red above 0.5) and the nearest texel of the other side found so far: a
// neighbour of the other side is itself that nearest texel, a neighbour of the
// same side offers what it found. This is the inside and the outside flood at
// once (a texel's own side answers distance 0). The first pass reads the sides
// from the mask itself (nothing is found yet) and the last writes the coverage
// instead of the texel, so the flood takes one pass per step and no more.
//
// Texel encoding: red = 128 * inside + x / 256, green = x mod 256, blue =
// y / 256, alpha = y mod 256 (all / 255), for x and y below 32768; blue 255
// marks a texel that has found nothing yet.
const char* const kSideStep = R"(
uniform highp sampler2D input_texture;
layout(std140) uniform Uniforms { vec2 resolution; float step_size; float feather_half; } uniforms;
float byte_of(float c) { return floor(c * 255.0 + 0.5); }
#if FROM_MASK
bool side_of(vec4 c) { return c.r > 0.5; }
bool found_nothing(vec4 c) { return true; }
bool never_visited(vec4 c) { return false; }
#else
bool side_of(vec4 c) { return byte_of(c.r) >= 128.0; }
bool found_nothing(vec4 c) { return byte_of(c.b) > 254.5; }
// A texel that a banded flood leaves out holds (1, 1, 1, 1): it lies beyond
// the flood's reach of the other side, so it is of its reader's own side and
// has found nothing.
bool never_visited(vec4 c) { return byte_of(c.g) > 254.5 && byte_of(c.b) > 254.5; }
#endif
vec2 nearest_of(vec4 c) {
  return vec2(mod(byte_of(c.r), 128.0) * 256.0 + byte_of(c.g), byte_of(c.b) * 256.0 + byte_of(c.a));
}
vec4 encode_side(bool inside, vec2 p, bool found) {
  if (!found) return vec4(inside ? 128.0 / 255.0 : 0.0, 0.0, 1.0, 0.0);
  float xh = floor(p.x / 256.0);
  float yh = floor(p.y / 256.0);
  return vec4(((inside ? 128.0 : 0.0) + xh) / 255.0, (p.x - 256.0 * xh) / 255.0, yh / 255.0,
              (p.y - 256.0 * yh) / 255.0);
}
void main() {
  vec2 pixel = floor(tex_coord * uniforms.resolution);
  vec2 texel = 1.0 / uniforms.resolution;
  vec4 centre = textureLod(input_texture, tex_coord, 0.0);
  bool inside = side_of(centre);
  float best = 1e10;
  vec2 best_seed = vec2(0.0);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 offset = vec2(float(i), float(j)) * uniforms.step_size;
      vec2 q = tex_coord + offset * texel;
      if (q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0) continue;
      // The centre is the texel read above: read once.
      vec4 c = i == 0 && j == 0 ? centre : textureLod(input_texture, q, 0.0);
      if (never_visited(c)) continue;
      vec2 s;
      if (side_of(c) != inside) {
        s = pixel + offset;
      } else {
        if (found_nothing(c)) continue;
        s = nearest_of(c);
      }
      float d = distance(pixel, s);
      if (d < best) { best = d; best_seed = s; }
    }
  }
#if TO_COVERAGE
  float d = best < 1e9 ? best : 100000.0;
  float h = uniforms.feather_half;
  frag_color = vec4(smoothstep(-h, h, inside ? d : -d));
#else
  frag_color = encode_side(inside, best_seed, best < 1e9);
#endif
}
)";

std::string side_step_source(bool from_mask, bool to_coverage) {
  return gpu::fragment_prelude() + "#define FROM_MASK " + (from_mask ? "1" : "0") + "\n#define TO_COVERAGE " +
         (to_coverage ? "1" : "0") + "\n" + kSideStep;
}

std::vector<std::byte> step_uniforms(float w, float h, float step, float feather_half) {
  gpu::UniformBytes b(16);
  b.f32(0, w);
  b.f32(4, h);
  b.f32(8, step);
  b.f32(12, feather_half);
  return std::move(b).take();
}

std::vector<std::byte> uniforms16(float w, float h, float third) {
  gpu::UniformBytes b(16);
  b.f32(0, w);
  b.f32(4, h);
  b.f32(8, third);
  return std::move(b).take();
}

void jump_flood_pass(gpu::CommandEncoder& encoder, const gpu::GpuTexture& input, const gpu::GpuTexture& output,
                     std::uint32_t program, std::vector<std::byte> uniform_bytes) {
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
  auto distance = context.program("gpu-mask-distance-fragment-shader", distance_source(), samplers);
  if (!distance) return std::unexpected(distance.error());
  auto jfa = build_jfa_pipelines(context);
  if (!jfa) return std::unexpected(jfa.error());
  const std::string_view input[] = {"input_texture"};
  const char* const labels[2][2] = {{"gpu-mask-flood-step-shader", "gpu-mask-flood-last-step-shader"},
                                    {"gpu-mask-flood-first-step-shader", "gpu-mask-flood-only-step-shader"}};
  MaskPipelines out{*jfa, *distance};
  for (int from_mask = 0; from_mask < 2; ++from_mask) {
    for (int to_coverage = 0; to_coverage < 2; ++to_coverage) {
      auto p =
          context.program(labels[from_mask][to_coverage], side_step_source(from_mask != 0, to_coverage != 0), input);
      if (!p) return std::unexpected(p.error());
      out.flood_pipelines[from_mask][to_coverage] = *p;
    }
  }
  return out;
}

std::uint32_t jump_flood_step_count(std::uint32_t width, std::uint32_t height) {
  float m = static_cast<float>(std::max(width, height));
  float n = std::ceil(std::log2(m));
  if (!(n > 0.0f)) return 0;
  return base::saturating_cast<std::uint32_t>(n);
}

std::uint32_t feather_step_count(std::uint32_t width, std::uint32_t height, float feather) {
  const std::uint32_t full = jump_flood_step_count(width, height);
  // Steps 2^(k-1) .. 1 reach offsets up to 2^k - 1: 2^k >= feather / 2 + 2
  // reaches a texel past the half feather on either side of the edge, beyond
  // which the coverage is 0 or 1 whatever is found. NaN reaches nothing; an
  // infinite feather takes every step.
  const float k = std::ceil(std::log2(std::max(feather, 0.0f) * 0.5f + 2.0f));
  return std::min(full, base::saturating_cast<std::uint32_t>(k, 0u));
}

gpu::GpuTexture jump_flood_distance(const MaskPipelines& pipelines, gpu::GpuContext& context,
                                    gpu::CommandEncoder& encoder, const gpu::GpuTexture& mask, std::uint32_t width,
                                    std::uint32_t height, bool invert, const gpu::AcquireTexture& acquire) {
  auto ping = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-ping-texture");
  auto pong = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-pong-texture");
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  jump_flood_pass(encoder, mask, ping, pipelines.jfa.seed_pipeline, uniforms16(w, h, invert ? 1.0f : 0.0f));
  const std::uint32_t n = jump_flood_step_count(width, height);
  bool read_ping = true;
  for (std::uint32_t k = n; k >= 1; --k) {
    float step = std::max(1.0f, std::exp2(static_cast<float>(k) - 1.0f));
    jump_flood_pass(encoder, read_ping ? ping : pong, read_ping ? pong : ping, pipelines.jfa.step_pipeline,
                    uniforms16(w, h, step));
    read_ping = !read_ping;
  }
  return read_ping ? ping : pong;
}

namespace {

// Covers the tiles of a tiles_x x tiles_y grid whose flag equals `want` with
// rectangles: runs along each row, a run joining the rectangle above when it
// spans the same columns. Rectangles are cut to the field.
std::vector<gpu::PixelRect> cover_tiles(const std::vector<std::uint8_t>& flags, std::uint32_t tiles_x,
                                        std::uint32_t tiles_y, std::uint8_t want, std::uint32_t width,
                                        std::uint32_t height) {
  constexpr std::uint32_t T = kFeatherTile;
  std::vector<gpu::PixelRect> rects;
  std::vector<std::size_t> above, current;  // rectangles ending at the row above, at this row
  for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
    const std::uint32_t y = ty * T, h = std::min(T, height - y);
    current.clear();
    for (std::uint32_t tx = 0; tx < tiles_x;) {
      if (flags[std::size_t{ty} * tiles_x + tx] != want) {
        ++tx;
        continue;
      }
      std::uint32_t end = tx;
      while (end < tiles_x && flags[std::size_t{ty} * tiles_x + end] == want) ++end;
      const std::uint32_t x = tx * T, w = std::min(end * T, width) - x;
      auto joined = std::find_if(above.begin(), above.end(),
                                 [&](std::size_t i) { return rects[i].x == x && rects[i].width == w; });
      if (joined != above.end()) {
        rects[*joined].height += h;
        current.push_back(*joined);
      } else {
        rects.push_back({x, y, w, h});
        current.push_back(rects.size() - 1);
      }
      tx = end;
    }
    std::swap(above, current);
  }
  return rects;
}

}  // namespace

FeatherRegions feather_regions(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                               float feather) {
  constexpr std::uint32_t T = kFeatherTile;
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return {};
  const std::uint32_t tiles_x = (width + T - 1) / T, tiles_y = (height + T - 1) / T;
  // Which sides each tile holds: bit 0 inside, bit 1 outside.
  std::vector<std::uint8_t> sides(std::size_t{tiles_x} * tiles_y, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t{y} * width * 4;
    std::uint8_t* tile_row = sides.data() + std::size_t{y / T} * tiles_x;
    for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
      const std::uint32_t x1 = std::min(width, (tx + 1) * T);
      std::uint8_t seen = 0;
      for (std::uint32_t x = tx * T; x < x1; ++x) seen |= row[std::size_t{x} * 4] >= 128 ? 1 : 2;
      tile_row[tx] |= seen;
    }
  }
  // The flood reaches 2^steps - 1 texels, whole tiles around a tile cover that.
  const std::uint32_t steps = feather_step_count(width, height, feather);
  const std::uint64_t reach = (std::uint64_t{1} << steps) - 1;
  const auto ring =
      static_cast<std::uint32_t>(std::min<std::uint64_t>((reach + T - 1) / T, std::max(tiles_x, tiles_y)));
  // The sides within the ring, along rows and then along columns.
  std::vector<std::uint8_t> across(sides.size(), 0);
  for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
    for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
      std::uint8_t v = 0;
      const std::uint32_t x0 = tx > ring ? tx - ring : 0, x1 = std::min(tiles_x - 1, tx + ring);
      for (std::uint32_t x = x0; x <= x1; ++x) v |= sides[std::size_t{ty} * tiles_x + x];
      across[std::size_t{ty} * tiles_x + tx] = v;
    }
  }
  // 3 near the edge, else the one side of the tile and all around it.
  std::vector<std::uint8_t> near(sides.size());
  for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
    const std::uint32_t y0 = ty > ring ? ty - ring : 0, y1 = std::min(tiles_y - 1, ty + ring);
    for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
      std::uint8_t v = 0;
      for (std::uint32_t y = y0; y <= y1; ++y) v |= across[std::size_t{y} * tiles_x + tx];
      near[std::size_t{ty} * tiles_x + tx] = v;
    }
  }
  return {cover_tiles(near, tiles_x, tiles_y, 3, width, height), cover_tiles(near, tiles_x, tiles_y, 1, width, height),
          cover_tiles(near, tiles_x, tiles_y, 2, width, height)};
}

void record_mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context, gpu::CommandEncoder& encoder,
                         const gpu::GpuTexture& mask, const gpu::GpuTexture& output, float feather,
                         const gpu::AcquireTexture& acquire, std::vector<std::uint8_t>* mask_pixels) {
  const std::uint32_t width = output.width(), height = output.height();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const std::uint32_t steps = feather_step_count(width, height, feather);
  // No step at all (a 1 x 1 field): one pass of step 0 reads the mask and
  // finds nothing of the other side, as the plain floods do.
  const std::uint32_t passes = std::max<std::uint32_t>(steps, 1);
  // On a software rasteriser a pass costs what it covers, and the flood has
  // nothing to find beyond its reach of the edge, where the coverage is
  // exactly 0 outside and 1 inside (the smoothstep of +-100000 for a half
  // feather below that): with the mask's pixels at hand the far tiles are
  // cleared and the flood runs near the edge only.
  std::optional<FeatherRegions> regions;
  if (feather > 0.0f && feather < 200000.0f && mask.width() == width && mask.height() == height) {
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& pixels = mask_pixels != nullptr ? *mask_pixels : local;
    if (context.read_rgba8(mask, pixels)) regions = feather_regions(pixels, width, height, feather);
  }
  const bool banded = regions.has_value();
  if (banded) {
    auto area = [](const std::vector<gpu::PixelRect>& rects) {
      std::uint64_t a = 0;
      for (const gpu::PixelRect& r : rects) a += std::uint64_t{r.width} * r.height;
      return a;
    };
    // The whole target takes the larger side's value, the other side's tiles theirs.
    const bool inside_first = area(regions->far_inside) > area(regions->far_outside);
    for (int n = 0; n < 2; ++n) {
      const bool inside = inside_first == (n == 0);
      gpu::RenderPass pass;
      pass.label = "gpu-mask-far-coverage-pass";
      pass.target = output;
      const float v = inside ? 1.0f : 0.0f;
      pass.clear = {v, v, v, v};
      if (n == 1) {
        pass.regions = inside ? regions->far_inside : regions->far_outside;
        if (pass.regions.empty()) break;
      }
      encoder.record(std::move(pass));
    }
    if (regions->near_edge.empty()) return;
  }
  gpu::GpuTexture ping, pong;
  if (passes > 1) ping = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-ping-texture");
  if (passes > 2) pong = gpu::acquire_or_create(context, acquire, width, height, "gpu-jfa-pong-texture");
  gpu::GpuTexture input = mask;
  for (std::uint32_t n = 0; n < passes; ++n) {
    const bool first = n == 0, last = n + 1 == passes;
    const float step = steps == 0 ? 0.0f : std::exp2(static_cast<float>(steps - 1 - n));
    const gpu::GpuTexture target = last ? output : (n % 2 == 0 ? ping : pong);
    gpu::RenderPass pass;
    pass.label = last ? "gpu-mask-distance-render-pass" : "gpu-sdf-render-pass";
    pass.target = target;
    pass.program = pipelines.flood_pipelines[first ? 1 : 0][last ? 1 : 0];
    pass.inputs.push_back({input, gpu::SamplerKind::Nearest});
    pass.uniforms = step_uniforms(w, h, step, feather * 0.5f);
    if (banded) {
      // Texels left out read as never visited; the output keeps the far coverage.
      pass.clear = {1.0f, 1.0f, 1.0f, 1.0f};
      pass.keep_contents = last;
      pass.regions = regions->near_edge;
    }
    encoder.record(std::move(pass));
    input = target;
  }
}

gpu::GpuTexture mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context, gpu::CommandEncoder& encoder,
                             const gpu::GpuTexture& mask, std::uint32_t width, std::uint32_t height, float feather,
                             const gpu::AcquireTexture& acquire) {
  auto output = gpu::acquire_or_create(context, acquire, width, height, "masks-feather-output");
  record_mask_feather(pipelines, context, encoder, mask, output, feather, acquire);
  return output;
}

}  // namespace zelvane::masks
