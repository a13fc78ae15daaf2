/*
 * Assembles the GLSL sources of the compositor's passes. Each accessor builds its text on the
 * first call, keeps it in a function-local static and returns a reference to it. A fragment source
 * is the common prelude, the pass's uniform block if it has one, and a body whose fragment_main is
 * called by an appended main. Passes that use placed_source read source_coord, so they must be
 * linked with the vertex stage built here for the same block.
 */
#include "shaders.h"

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::compositor::shaders {

namespace {
std::string make(const char* body) {
  return gpu::fragment_prelude() + body + "\nvoid main() { frag_color = fragment_main(); }\n";
}
// GLSL needs names declared before use: the block comes first because the later text reads
// uniforms, and the shared functions come before the body that calls them.
std::string make(const UniformBlock& block, const char* shared, const char* body) {
  return gpu::fragment_prelude() + render_passes::glsl_declaration(block) + shared + body +
         "\nvoid main() { frag_color = fragment_main(); }\n";
}
std::string make(const UniformBlock& block, const char* body) { return make(block, "", body); }

// A placed layer's source coordinate for this pixel (its transform or
// homography inverted, flips applied); false outside the layer. The map from
// pixel to source is evaluated at the vertices (placed_vertex) and
// interpolated: a software rasteriser samples far faster from an interpolated
// coordinate than from one computed per pixel.
constexpr const char* kPlacedSource = R"(
in highp vec3 source_coord;
uniform highp sampler2D source_texture;
bool placed_source(out vec2 s) {
  vec2 uv = source_coord.xy;
  if (uniforms.use_homography > 0.5) {
    if (abs(source_coord.z) < 1e-6) return false;
    uv /= source_coord.z;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) return false;
    s = vec2(uniforms.flip_x > 0.5 ? 1.0 - uv.x : uv.x, uniforms.flip_y > 0.5 ? 1.0 - uv.y : uv.y);
    return true;
  }
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) return false;
  s = uv;
  return true;
}
)";

// At resolution 100 x 50 the frame's middle gives pixel (50, 25, 1), and a row (0.01, 0, 0) turns
// that into u = 0.5. With a homography the third sum is passed on undivided: the sums are linear
// in the pixel and interpolate correctly, their quotient does not, so the fragment stage divides.
// Without one, placed_source applies no flip, so the rows must already hold it.
constexpr const char* kPlacedVertex = R"(
  vec3 pixel = vec3(tex_coord * uniforms.resolution, 1.0);
  source_coord = vec3(dot(uniforms.h_inv0.xyz, pixel), dot(uniforms.h_inv1.xyz, pixel),
                      uniforms.use_homography > 0.5 ? dot(uniforms.h_inv2.xyz, pixel) : 1.0);
)";

// The out declaration must keep the name and type of the in declaration in kPlacedSource, or the
// two stages do not link.
std::string placed_vertex_for(const UniformBlock& block) {
  return gpu::GpuContext::vertex_source(render_passes::glsl_declaration(block) + "out highp vec3 source_coord;\n",
                                        kPlacedVertex);
}
}  // namespace

const std::string& layer_vertex() {
  static const std::string s = placed_vertex_for(kLayerBlock);
  return s;
}

// Separate from layer_vertex because a uniform block must be declared alike in both stages of a
// program, and the plane block has extra members.
const std::string& plane_vertex() {
  static const std::string s = placed_vertex_for(kPlaneBlock);
  return s;
}

const std::string& layer() {
  // Only alpha is scaled, so the output is straight alpha: 0.8 at opacity 0.5 gives 0.4. The level
  // is explicit because after the per-pixel early return the implicit level of texture() is
  // undefined.
  static const std::string s = make(kLayerBlock, kPlacedSource, R"(
vec4 fragment_main() {
  vec2 s;
  if (!placed_source(s)) return vec4(0.0);
  vec4 c = textureLod(source_texture, s, 0.0);
  return vec4(c.rgb, c.a * uniforms.opacity);
})");
  return s;
}

const std::string& masked_layer(bool inverted) {
  // The layer pass with a frame-sized mask's coverage in its alpha: a masked
  // layer drawn straight over the scene, in one pass.
  const auto source = [](const char* coverage) {
    const std::string body = std::string(R"(
uniform highp sampler2D mask_texture;
vec4 fragment_main() {
  vec2 s;
  if (!placed_source(s)) return vec4(0.0);
  vec4 c = textureLod(source_texture, s, 0.0);
  float m = textureLod(mask_texture, tex_coord, 0.0).a;
  return vec4(c.rgb, c.a * uniforms.opacity * )") +
                             coverage + ");\n}";
    return make(kLayerBlock, kPlacedSource, body.c_str());
  };
  // The coverage text is spliced in after a multiplication, so the brackets matter: with c.a 1,
  // opacity 0.5 and m 0.25 the cut alpha is 0.5 * 0.75 = 0.375, while unbracketed it would be 0.5
  // - 0.25 = 0.25.
  static const std::string kept = source("m"), cut = source("(1.0 - m)");
  return inverted ? cut : kept;
}

const std::string& plane() {
  // source_kind is a float holding 0, 1 or 2, hence the tests at half steps. Kind 1 copies red and
  // skips the coefficients; otherwise rgb (1, 0.5, 0) with coefficients (0.25, 0.5, 0.25, 0.1)
  // gives 0.25 + 0.25 + 0.1 = 0.6.
  static const std::string s = make(kPlaneBlock, kPlacedSource, R"(
vec4 fragment_main() {
  vec2 s;
  if (!placed_source(s)) return vec4(0.0);
  vec4 c = textureLod(source_texture, s, 0.0);
  if (uniforms.source_kind > 0.5 && uniforms.source_kind < 1.5) return vec4(c.r, 0.0, 0.0, uniforms.opacity);
  float value = dot(c.rgb, uniforms.coefficients.xyz) + uniforms.coefficients.w;
  float alpha = uniforms.source_kind > 1.5 ? uniforms.opacity : c.a * uniforms.opacity;
  return vec4(value, 0.0, 0.0, alpha);
})");
  return s;
}

const std::string& blend() {
  // Modes 1 to 16 pick a formula; any other number, 0 included, yields the layer colour. set_lum
  // can push channels out of range, so clip_color pulls them back towards the luminance. With both
  // alphas 0.5 the result's alpha is 0.75 and its colour (0.25 base + 0.25 layer + 0.25 B) / 0.75,
  // a third of each. Zero alpha returns before that division.
  static const std::string s = make(kBlendBlock, R"(
uniform highp sampler2D base_texture;
uniform highp sampler2D layer_texture;
float color_burn(float b, float l) {
  if (l <= 0.0) return 0.0;
  return 1.0 - min(1.0, (1.0 - b) / max(0.0001, l));
}
float color_dodge(float b, float l) {
  if (l >= 1.0) return 1.0;
  return min(1.0, b / max(0.0001, 1.0 - l));
}
float overlay_channel(float b, float l) {
  return b >= 0.5 ? 1.0 - 2.0 * (1.0 - b) * (1.0 - l) : 2.0 * b * l;
}
float hard_light(float b, float l) {
  return l >= 0.5 ? 1.0 - 2.0 * (1.0 - b) * (1.0 - l) : 2.0 * b * l;
}
float soft_light_channel(float b, float l) {
  if (l <= 0.5) return b - (1.0 - 2.0 * l) * b * (1.0 - b);
  float d = b > 0.25 ? sqrt(b) : ((16.0 * b - 12.0) * b + 4.0) * b;
  return b + (2.0 * l - 1.0) * (d - b);
}
float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
float sat(vec3 c) { return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)); }
vec3 clip_color(vec3 c) {
  float l = lum(c);
  float n = min(c.r, min(c.g, c.b));
  float x = max(c.r, max(c.g, c.b));
  if (n < 0.0) c = l + (c - l) * l / (l - n);
  if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
  return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
vec3 set_sat(vec3 c, float s) {
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  if (mx <= mn) return vec3(0.0);
  return (c - mn) * s / (mx - mn);
}
vec3 clamp01(vec3 c) { return clamp(c, 0.0, 1.0); }
vec3 blend_rgb(vec3 b, vec3 l, uint mode) {
  if (mode == 1u) return min(b, l);
  if (mode == 2u) return b * l;
  if (mode == 3u) return vec3(color_burn(b.r, l.r), color_burn(b.g, l.g), color_burn(b.b, l.b));
  if (mode == 4u) return max(b, l);
  if (mode == 5u) return 1.0 - (1.0 - b) * (1.0 - l);
  if (mode == 6u) return min(vec3(1.0), b + l);
  if (mode == 7u) return vec3(color_dodge(b.r, l.r), color_dodge(b.g, l.g), color_dodge(b.b, l.b));
  if (mode == 8u) return vec3(overlay_channel(b.r, l.r), overlay_channel(b.g, l.g), overlay_channel(b.b, l.b));
  if (mode == 9u) return vec3(soft_light_channel(b.r, l.r), soft_light_channel(b.g, l.g), soft_light_channel(b.b, l.b));
  if (mode == 10u) return vec3(hard_light(b.r, l.r), hard_light(b.g, l.g), hard_light(b.b, l.b));
  if (mode == 11u) return abs(b - l);
  if (mode == 12u) return b + l - 2.0 * b * l;
  if (mode == 13u) return set_lum(set_sat(l, sat(b)), lum(b));
  if (mode == 14u) return set_lum(set_sat(b, sat(l)), lum(b));
  if (mode == 15u) return set_lum(l, lum(b));
  if (mode == 16u) return set_lum(b, lum(l));
  return l;
}
vec4 fragment_main() {
  vec4 base = texture(base_texture, tex_coord);
  vec4 layer = texture(layer_texture, tex_coord);
  vec3 B = blend_rgb(base.rgb, layer.rgb, uniforms.blend_mode);
  float a = layer.a + base.a * (1.0 - layer.a);
  // Source-over with the blended colour where both are present, written as
  // straight alpha: the premultiplied sum divided by the result's alpha.
  // Over an opaque base this equals (1 - la) base + la B.
  vec3 premul = (1.0 - layer.a) * base.a * base.rgb +
                layer.a * ((1.0 - base.a) * layer.rgb + base.a * B);
  if (a <= 0.0) return vec4(clamp01(base.rgb), 0.0);
  return vec4(clamp01(premul / a), a);
})");
  return s;
}

const std::string& mask() {
  // Modes other than 1 to 3 use the mask's alpha. Luma ignores that alpha: a pure red mask covers
  // 0.2126 in mode 1 and 0.7874 in mode 3.
  static const std::string s = make(kMaskBlock, R"(
uniform highp sampler2D layer_texture;
uniform highp sampler2D mask_texture;
vec4 fragment_main() {
  vec4 layer = texture(layer_texture, tex_coord);
  vec4 m = texture(mask_texture, tex_coord);
  float luma = clamp(0.2126 * m.r + 0.7152 * m.g + 0.0722 * m.b, 0.0, 1.0);
  float coverage = m.a;
  if (uniforms.mode == 1u) coverage = luma;
  else if (uniforms.mode == 2u) coverage = 1.0 - m.a;
  else if (uniforms.mode == 3u) coverage = 1.0 - luma;
  return vec4(layer.rgb, layer.a * coverage);
})");
  return s;
}

const std::string& difference_key() {
  // Threshold 0.1 and smoothness 0.2 give coverage 0 up to a difference of 0.1, 0.5 at 0.2 and 1
  // from 0.3. The floor on smoothness keeps the smoothstep edges apart, since equal edges are
  // undefined.
  static const std::string s = make(kDifferenceKeyBlock, R"(
uniform highp sampler2D layer_texture;
uniform highp sampler2D reference_texture;
vec4 fragment_main() {
  vec4 layer = texture(layer_texture, tex_coord);
  vec4 ref = texture(reference_texture, tex_coord);
  vec3 d = abs(layer.rgb - ref.rgb);
  float magnitude = max(d.r, max(d.g, d.b));
  float t = max(uniforms.threshold, 0.0);
  float s = max(uniforms.smoothness, 0.0005);
  float coverage = smoothstep(t, t + s, magnitude);
  return vec4(layer.rgb, layer.a * coverage);
})");
  return s;
}

const std::string& transition_composite() {
  // The layer's alpha is a plain mix weight for colour and alpha alike, not a source-over: 0.25
  // gives three quarters scene, one quarter transitioned.
  static const std::string s = make(R"(
uniform highp sampler2D scene_texture;
uniform highp sampler2D transitioned_texture;
uniform highp sampler2D layer_texture;
vec4 fragment_main() {
  vec4 scene = texture(scene_texture, tex_coord);
  vec4 tr = texture(transitioned_texture, tex_coord);
  float alpha = texture(layer_texture, tex_coord).a;
  return vec4(mix(scene.rgb, tr.rgb, alpha), mix(scene.a, tr.a, alpha));
})");
  return s;
}

const std::string& scene_mix() {
  // With opacity 0.8 and m 0.25 the weight is 0.2 in mode 1, 0.6 in mode 2 and 0.8 otherwise. The
  // clamp prevents extrapolation past either picture.
  static const std::string s = make(kSceneMixBlock, R"(
uniform highp sampler2D scene_texture;
uniform highp sampler2D effected_texture;
uniform highp sampler2D mask_texture;
vec4 fragment_main() {
  vec4 scene = texture(scene_texture, tex_coord);
  vec4 effected = texture(effected_texture, tex_coord);
  float m = texture(mask_texture, tex_coord).a;
  float coverage = 1.0;
  if (uniforms.mask_mode == 1u) coverage = m;
  else if (uniforms.mask_mode == 2u) coverage = 1.0 - m;
  float weight = clamp(uniforms.opacity * coverage, 0.0, 1.0);
  return mix(scene, effected, weight);
})");
  return s;
}

}  // namespace zelvane::compositor::shaders
