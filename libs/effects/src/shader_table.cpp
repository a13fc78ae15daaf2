// The effect shader table: each row's GLSL ES 3.00 fragment stage, built once
// from the shared prelude, the uniform block of the row's layout, the helper
// functions and the row's body. Rows of one look share one text.
#include <fmt/format.h>

#include <initializer_list>
#include <map>
#include <string>

#include "zelvane/effects/pipeline.h"
#include "zelvane/gpu/gpu_context.h"

namespace zelvane::effects {

namespace {

// Locale-independent GLSL float literal.
std::string num(double v) { return fmt::format("{:.7f}", v); }
std::string v3(double a, double b, double c) {
  return "vec3(" + num(a) + ", " + num(b) + ", " + num(c) + ")";
}

const char* block_for(UniformLayout layout) {
  switch (layout) {
    case UniformLayout::Basic:
      return "layout(std140) uniform Uniforms { vec2 resolution; vec2 direction; vec4 scalars; } "
             "uniforms;\n";
    case UniformLayout::Curve:
      return "layout(std140) uniform Uniforms { vec2 resolution; vec2 direction; vec4 scalars; "
             "vec4 lut[33]; } uniforms;\n";
    case UniformLayout::LiftGammaGain:
      return "layout(std140) uniform Uniforms { vec2 resolution; vec2 direction; vec4 scalars; "
             "vec4 lift; vec4 gamma; vec4 gain; } uniforms;\n";
    case UniformLayout::Secondary:
      return "layout(std140) uniform Uniforms { vec2 resolution; vec2 direction; vec4 scalars; "
             "vec4 qualifier0; vec4 qualifier1; } uniforms;\n";
    case UniformLayout::Look:
      return "layout(std140) uniform Uniforms { vec2 resolution; float progress; float _padding; "
             "vec4 scalars; vec4 color; } uniforms;\n";
  }
  return "";
}

const char* const kHelpers = R"(
uniform highp sampler2D input_texture;
vec4 sample_at(vec2 uv) { return texture(input_texture, uv); }
vec2 texel() { return 1.0 / uniforms.resolution; }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float H(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
// Hermite step that also accepts edge0 > edge1 (GLSL leaves that undefined).
float sstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
vec3 srgb_to_linear(vec3 c) {
  vec3 lo = c / 12.92;
  vec3 hi = pow((max(c, 0.0) + 0.055) / 1.055, vec3(2.4));
  return mix(hi, lo, vec3(lessThanEqual(c, vec3(0.04045))));
}
vec3 linear_to_srgb(vec3 c) {
  c = max(c, 0.0);
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(hi, lo, vec3(lessThanEqual(c, vec3(0.0031308))));
}
vec3 rgb_to_hsl(vec3 c) {
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  float l = (mx + mn) * 0.5;
  float d = mx - mn;
  if (d < 0.00001) return vec3(0.0, 0.0, l);
  float s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  float h;
  if (mx == c.r) {
    h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
  } else if (mx == c.g) {
    h = (c.b - c.r) / d + 2.0;
  } else {
    h = (c.r - c.g) / d + 4.0;
  }
  return vec3(h / 6.0, s, l);
}
float hue_to_component(float p, float q, float t) {
  t = t - floor(t);
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}
vec3 hsl_to_rgb(vec3 hsl) {
  float h = hsl.x;
  float s = clamp(hsl.y, 0.0, 1.0);
  float l = clamp(hsl.z, 0.0, 1.0);
  if (s < 0.00001) return vec3(l);
  float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  float p = 2.0 * l - q;
  return vec3(hue_to_component(p, q, h + 1.0 / 3.0), hue_to_component(p, q, h),
              hue_to_component(p, q, h - 1.0 / 3.0));
}
)";

// The basic shaders as functions of uv and their scalars, so that the look
// presets can call them with constants.
const std::map<std::string, std::string>& basic_functions() {
  static const std::map<std::string, std::string> fns = {
      {"brightness", "vec4 fx_brightness(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(c.rgb * s.x, c.a); }"},
      {"contrast", "vec4 fx_contrast(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4((c.rgb - 0.5) * s.x + 0.5, c.a); }"},
      {"saturation", "vec4 fx_saturation(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(vec3(luma(c.rgb)), c.rgb, s.x), c.a); }"},
      {"grayscale", "vec4 fx_grayscale(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, vec3(luma(c.rgb)), s.x), c.a); }"},
      {"sepia", R"(vec4 fx_sepia(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec3 sp = vec3(dot(c.rgb, vec3(0.393, 0.769, 0.189)), dot(c.rgb, vec3(0.349, 0.686, 0.168)),
                 dot(c.rgb, vec3(0.272, 0.534, 0.131)));
  return vec4(mix(c.rgb, sp, s.x), c.a);
})"},
      {"invert", "vec4 fx_invert(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, 1.0 - c.rgb, s.x), c.a); }"},
      {"hue-rotate", R"(vec4 fx_hue_rotate(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float C = cos(s.x);
  float S = sin(s.x);
  vec3 o;
  o.r = c.r * C + c.g * (0.2126 * (1.0 - C) - 0.0722 * S) + c.b * (0.2126 * (1.0 - C) + 0.9278 * S);
  o.g = c.r * (0.7152 * (1.0 - C) + 0.0722 * S) + c.g * C + c.b * (0.7152 * (1.0 - C) - 0.7152 * S);
  o.b = c.r * (0.0722 * (1.0 - C) - 0.9278 * S) + c.g * (0.0722 * (1.0 - C) + 0.7152 * S) + c.b * C;
  return vec4(o, c.a);
})"},
      {"vignette", R"(vec4 fx_vignette(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float R = max(s.y, 0.001);
  return vec4(c.rgb * (1.0 - smoothstep(R - 0.1, R + 0.1, distance(uv, vec2(0.5)) * s.x)), c.a);
})"},
      // The divisors of pixelate, posterize and kaleidoscope are held at 1 (one
      // cell, one level, one segment): a parameter of 0 would give NaN pixels.
      {"pixelate", "vec4 fx_pixelate(vec2 uv, vec4 s) { float n = max(s.x, 1.0); return sample_at(floor(uv * n) / n); }"},
      {"sharpen", R"(vec4 fx_sharpen(vec2 uv, vec4 s) {
  vec2 t = texel();
  vec4 c = sample_at(uv);
  vec4 n = sample_at(uv + vec2(0.0, -t.y)) + sample_at(uv + vec2(0.0, t.y)) +
           sample_at(uv + vec2(-t.x, 0.0)) + sample_at(uv + vec2(t.x, 0.0));
  vec4 r = c + (4.0 * c - n) * s.x;
  return vec4(clamp(r.rgb, 0.0, 1.0), c.a);
})"},
      {"noise", R"(float hash2(vec2 v) {
  vec2 p = v * 0.1031;
  p += 1.0 / (p + 1.0);
  float x = p.x * p.y;
  return fract(x * x * (x * 31.0 + 1.0));
}
vec4 fx_noise(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float n = hash2(uv * uniforms.resolution + s.y);
  return vec4(mix(c.rgb, vec3(n), s.x), c.a);
})"},
      {"chromatic-aberration", R"(vec4 fx_chromatic_aberration(vec2 uv, vec4 s) {
  vec2 o = vec2(texel().x * s.x, 0.0);
  vec4 c = sample_at(uv);
  return vec4(sample_at(uv + o).r, c.g, sample_at(uv - o).b, c.a);
})"},
      {"glow", R"(vec4 fx_glow(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec3 g = vec3(0.0);
  float ws = 0.0;
  for (int i = -6; i <= 6; ++i) {
    float w = exp(-float(i * i) / 32.0);
    g += sample_at(uv + float(i) * texel() * vec2(1.0, 1.0) * 4.0).rgb * w;
    ws += w;
  }
  return vec4(clamp(c.rgb + g / ws * s.x, 0.0, 1.0), c.a);
})"},
      {"edge-detect", R"(vec4 fx_edge_detect(vec2 uv, vec4 s) {
  vec2 t = texel();
  float tl = sample_at(uv + vec2(-t.x, -t.y)).r, tc = sample_at(uv + vec2(0.0, -t.y)).r, tr = sample_at(uv + vec2(t.x, -t.y)).r;
  float ml = sample_at(uv + vec2(-t.x, 0.0)).r, mr = sample_at(uv + vec2(t.x, 0.0)).r;
  float bl = sample_at(uv + vec2(-t.x, t.y)).r, bc = sample_at(uv + vec2(0.0, t.y)).r, br = sample_at(uv + vec2(t.x, t.y)).r;
  float sx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
  float sy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
  float g = sqrt(sx * sx + sy * sy) * s.x;
  return vec4(vec3(g), sample_at(uv).a);
})"},
      {"emboss", R"(vec4 fx_emboss(vec2 uv, vec4 s) {
  vec2 t = texel();
  vec4 c = sample_at(uv);
  float e = -sample_at(uv + vec2(-t.x, -t.y)).r - 2.0 * sample_at(uv + vec2(0.0, -t.y)).r -
            sample_at(uv + vec2(t.x, -t.y)).r + sample_at(uv + vec2(-t.x, 0.0)).r + 2.0 * c.r +
            sample_at(uv + vec2(t.x, 0.0)).r;
  return vec4(mix(c.rgb, vec3(e * s.x + 0.5), s.x), c.a);
})"},
      {"posterize", "vec4 fx_posterize(vec2 uv, vec4 s) { vec4 c = sample_at(uv); float l = max(s.x, 1.0); return vec4(floor(c.rgb * l + 0.5) / l, c.a); }"},
      {"glitch", R"(vec4 fx_glitch(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec2 o = vec2(s.y / uniforms.resolution.x, 0.0);
  vec3 g = vec3(sample_at(uv + o).r, c.g, sample_at(uv - o).b);
  return vec4(mix(c.rgb, g, s.x), c.a);
})"},
      {"kaleidoscope", R"(vec4 fx_kaleidoscope(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec2 d = uv - vec2(0.5);
  float theta = atan(d.y, d.x);
  float r = length(d);
  float sigma = 6.28318530718 / max(s.y, 1.0);
  float w = theta - sigma * floor(theta / sigma);
  float v = sigma - w;
  float m = sigma * floor(theta / sigma) + v - sigma * floor(v / sigma);
  vec4 k = sample_at(vec2(0.5) + r * vec2(cos(m), sin(m)));
  return vec4(mix(c.rgb, k.rgb, s.x), c.a);
})"},
      {"mirror", "vec4 fx_mirror(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, sample_at(vec2(1.0 - uv.x, uv.y)).rgb, s.x), c.a); }"},
      {"scanlines", "vec4 fx_scanlines(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(c.rgb * mix(1.0, sin(uv.y * s.y) * 0.5 + 0.5, s.x), c.a); }"},
      {"color-temperature", R"(vec4 fx_color_temperature(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec3 lin = srgb_to_linear(c.rgb);
  lin *= mix(vec3(0.6, 0.8, 1.0), vec3(1.0, 0.8, 0.6), s.x * 0.5 + 0.5) *
         vec3(1.0, 1.0 + s.y * 0.1, 1.0 - s.y * 0.1);
  return vec4(clamp(linear_to_srgb(lin), 0.0, 1.0), c.a);
})"},
      {"duotone", R"(vec4 fx_duotone(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  return vec4(mix(c.rgb, mix(vec3(0.1, 0.05, 0.2), vec3(1.0, 0.85, 0.6), y), s.x), c.a);
})"},
      {"exposure", "vec4 fx_exposure(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(1.0 - exp2(-c.rgb * s.x), c.a); }"},
      {"highlights-shadows", R"(vec4 fx_highlights_shadows(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float l = luma(c.rgb);
  return vec4(clamp(c.rgb + s.x * smoothstep(0.5, 1.0, l) + s.y * sstep(0.5, 0.0, l), 0.0, 1.0), c.a);
})"},
      {"vibrance", R"(vec4 fx_vibrance(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  float sat = (mx - mn) / (mx + 0.0001);
  float avg = (c.r + c.g + c.b) / 3.0;
  return vec4(clamp(mix(vec3(avg), c.rgb, 1.0 + s.x * (1.0 - sat)), 0.0, 1.0), c.a);
})"},
      {"clarity", R"(vec4 fx_clarity(vec2 uv, vec4 s) {
  vec2 t = texel();
  vec4 c = sample_at(uv);
  vec3 m = (sample_at(uv + vec2(0.0, -t.y)).rgb + sample_at(uv + vec2(0.0, t.y)).rgb +
            sample_at(uv + vec2(-t.x, 0.0)).rgb + sample_at(uv + vec2(t.x, 0.0)).rgb) * 0.25;
  return vec4(clamp(c.rgb + (c.rgb - m) * s.x, 0.0, 1.0), c.a);
})"},
      {"levels", R"(vec4 fx_levels(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float l = luma(c.rgb);
  float ws = 1.0 - smoothstep(0.0, 0.4, l);
  float wh = smoothstep(0.6, 1.0, l);
  float wm = 1.0 - ws - wh;
  return vec4(clamp(c.rgb + s.x * ws + s.y * wm + s.z * wh, 0.0, 1.0), c.a);
})"},
      {"dehaze", R"(vec4 fx_dehaze(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  float haze = pow(luma(c.rgb), 1.0 / (1.0 + s.x));
  vec3 clean = c.rgb / max(haze, 0.001);
  return vec4(clamp(mix(c.rgb, clean, clamp(abs(s.x), 0.0, 1.0)), 0.0, 1.0), c.a);
})"},
  };
  return fns;
}

std::string fn_name(const std::string& basic) {
  std::string n = "fx_" + basic;
  for (char& ch : n) {
    if (ch == '-') ch = '_';
  }
  return n;
}

std::string assemble(UniformLayout layout, const std::string& functions, const std::string& body) {
  return gpu::fragment_prelude() + block_for(layout) + kHelpers + functions + "\n" + body +
         "\nvoid main() { frag_color = fragment_main(); }\n";
}

std::string basic_row(const std::string& name) {
  return assemble(UniformLayout::Basic, basic_functions().at(name),
                  "vec4 fragment_main() { return " + fn_name(name) +
                      "(tex_coord, uniforms.scalars); }");
}

// A look that calls a basic shader with constant scalars.
std::string preset(const std::string& basic, double x, double y = 0.0) {
  return assemble(UniformLayout::Look, basic_functions().at(basic),
                  "vec4 fragment_main() { return " + fn_name(basic) + "(tex_coord, vec4(" + num(x) +
                      ", " + num(y) + ", 0.0, 0.0)); }");
}

// A look whose body works on uv, c (the input at uv), t (progress) and
// returns a vec4.
std::string look(const std::string& body) {
  return assemble(UniformLayout::Look, "",
                  "vec4 fragment_main() {\n  vec2 uv = tex_coord;\n  vec4 c = sample_at(uv);\n"
                  "  float t = uniforms.progress;\n  " + body + "\n}");
}
std::string add_rgb(const std::string& expr) {
  return look("return vec4(c.rgb + (" + expr + "), c.a);");
}

std::string wave() {
  return look("return sample_at(uv + vec2(sin(uv.y * 30.0 + t * 10.0) * uniforms.scalars.x * 0.01, 0.0));");
}
std::string box_blur(double d) {
  return look("vec4 s = vec4(0.0);\n  for (int j = -2; j <= 2; ++j) for (int i = -2; i <= 2; ++i)"
              " s += sample_at(uv + vec2(float(i), float(j)) * " + num(d) + ");\n  return s / 25.0;");
}
std::string bokeh_dots(double I) {
  return look("float b = H(floor(uv * 30.0)) * step(0.9, H(uv)) * " + num(I) +
              " * 0.5;\n  return vec4(c.rgb + vec3(b, 0.8 * b, 0.5 * b), c.a);");
}
std::string tinted_grain(double I, double s, double r, double g, double b, double k) {
  return add_rgb(v3(r, g, b) + " * H(uv * " + num(s) + ") * " + num(I) + " * " + num(k));
}
std::string flat_tint(double I) { return add_rgb("vec3(0.2, 0.1, 0.8) * " + num(I) + " * 0.3"); }
std::string jitter(double I) {
  return look("return sample_at(uv + vec2(H(uv) - 0.5) * 0.02 * " + num(I) + ");");
}
std::string brighten(double I) {
  return look("return vec4(c.rgb * (1.0 + " + num(I) + " * 0.2), c.a);");
}
std::string strobe(double I) { return add_rgb("vec3(step(0.5, fract(t * 8.0)) * " + num(I) + " * 0.4)"); }
std::string grain(double I, double s, double k) {
  return add_rgb("vec3(H(uv * " + num(s) + ") * " + num(I) + " * " + num(k) + ")");
}
std::string laser(double I) {
  return add_rgb("vec3(0.2, 1.0, 0.3) * step(0.98, fract(uv.x * 20.0 + t)) * " + num(I));
}
std::string led(double I) {
  return look("float e = H(floor(uv * 15.0 + t)) * " + num(I) +
              " * 0.3;\n  return vec4(c.rgb + vec3(e, 0.0, 0.5 * e), c.a);");
}
std::string disco(double I) {
  return look("float e = H(vec2(floor(uv.x * 10.0), floor(uv.y * 10.0 + t * 5.0))) * " + num(I) +
              " * 0.4;\n  return vec4(c.rgb + vec3(e, 0.5 * e, 1.0 - e), c.a);");
}
std::string double_exposure(double I) {
  return look("return vec4(mix(c.rgb, sample_at(uv + vec2(0.01 * " + num(I) + ", 0.0)).rgb, " +
              num(I) + " * 0.5), c.a);");
}
std::string bolt(double I) {
  return look("float b = step(0.97, H(uv * 40.0)) * " + num(I) +
              ";\n  return vec4(c.rgb + vec3(b, 0.9 * b, 0.3 * b), c.a);");
}
std::string burst(double I) {
  return look("float f = pow(H(uv * 40.0), 0.3) * " + num(I) +
              " * 0.6;\n  return vec4(c.rgb + vec3(f, 0.5 * f, 0.0), c.a);");
}
std::string swirl(double I) {
  return look("return sample_at(uv + vec2(sin(uv.y * 20.0 + uv.x * 10.0), cos(uv.x * 20.0)) * 0.01 * " +
              num(I) + ");");
}
std::string fine_grain(double I) { return add_rgb("vec3(H(uv * 120.0) * 0.08 * " + num(I) + ")"); }
std::string warm_speckle(double I) {
  return look("return vec4(mix(c.rgb, vec3(0.9, 0.85, 0.7), H(uv * 120.0) * " + num(I) +
              " * 0.15), c.a);");
}
std::string haze(double I) {
  return look("return vec4(mix(c.rgb, vec3(0.8), " + num(I) + " * 0.2), c.a);");
}
std::string fog_speckle(double I) {
  return look("return vec4(mix(c.rgb, vec3(0.7), H(uv * 80.0) * " + num(I) + " * 0.25), c.a);");
}
std::string glitter(double I) { return add_rgb("vec3(H(uv * 200.0) * " + num(I) + " * 0.4)"); }
std::string diagonal_lines(double I) {
  return add_rgb("vec3(step(0.98, fract(uv.x * 50.0 + uv.y * 10.0)) * " + num(I) + ")");
}
std::string rays(double I) {
  return look("float r = pow(1.0 - distance(uv, vec2(0.5)), 3.0) * " + num(I) +
              ";\n  return vec4(c.rgb + vec3(0.8 * r, 0.7 * r, 0.4 * r), c.a);");
}
std::string line_jitter(double I) {
  return look("return sample_at(uv + vec2(sin(uv.y * 100.0) * 0.005 * " + num(I) + "));");
}
std::string rain_streaks(double I) {
  return look("float n = H(uv * 60.0);\n  return vec4(c.rgb + vec3(0.3 * step(0.98, H(vec2(uv.x * 100.0, "
              "floor(uv.y * 50.0 - n * 10.0)))) * " + num(I) + "), c.a);");
}
std::string mirror_blend(double I) {
  return look("return vec4(mix(c.rgb, sample_at(vec2(1.0 - uv.x, uv.y)).rgb, 0.5) * (1.0 + " +
              num(I) + " * 0.1), c.a);");
}
std::string noise_flicker(double I) { return add_rgb("vec3(H(uv + t) * " + num(I) + " * 0.3)"); }
std::string soft_bokeh(double I) {
  // The square is written as a product: pow() of a negative base is undefined.
  return look("float q = 1.0 - length(uv - (H(uv) * 0.5 + 0.25));\n  return vec4(c.rgb + vec3(1.0, 0.9, 0.7) * "
              "(q * q) * 0.3 * " + num(I) + ", c.a);");
}
std::string dust_overlay(double I, double s, double k) {
  return add_rgb("vec3(H(uv * " + num(s) + ") * " + num(k) + " * " + num(I) + ")");
}
std::string tinted_overlay(double I, double r, double g, double b, double s, double k) {
  return add_rgb(v3(r, g, b) + " * H(uv * " + num(s) + ") * " + num(k) + " * " + num(I));
}
std::string neon_overlay(double I) {
  return look("float border = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));\n"
              "  float edge = pow(max(1.0 - 2.0 * border, 0.0), 3.0);\n"
              "  float flecks = pow(H(floor(uv * 48.0)), 3.0);\n"
              "  return vec4(c.rgb + (vec3(0.85, 0.2, 1.0) * flecks * 0.25 + vec3(0.1, 0.9, 0.95) * edge * 0.18) * " +
              num(I) + ", c.a);");
}
std::string paper_overlay(double I) {
  return add_rgb("vec3(0.9, 0.85, 0.7) * H(floor(uv * 30.0)) * 0.2 * " + num(I));
}
std::string vhs(double I) {
  return look("float n = H(uv * 120.0);\n  float I = " + num(I) +
              ";\n  return vec4(c.rgb - step(0.5, fract(uv.y * 200.0)) * 0.05 * I + vec3(0.1 * n * I, 0.0, 0.05 * n * I), c.a);");
}
std::string ripple(double I) {
  return look("return sample_at(uv + vec2(sin(uv.x * 30.0), sin(uv.y * 30.0)) * 0.008 * " + num(I) + ");");
}
std::string grey_grain(double I) { return add_rgb("vec3(0.5 * H(uv * 80.0) * " + num(I) + " * 0.3)"); }
std::string snow(double I) {
  return add_rgb("vec3(step(0.95, H(floor(uv * 80.0))) * " + num(I) + " * 0.5)");
}
std::string sparkle(double I) {
  return add_rgb("vec3(H(uv * 100.0) * step(0.92, H(uv * 50.0)) * " + num(I) + ")");
}
std::string split_screen() {
  return look("if (uv.x < 0.5) return c;\n  return sample_at(vec2(fract(uv.x + 0.5), uv.y));");
}
std::string spotlight(double I) {
  return add_rgb("vec3(pow(1.0 - distance(uv, vec2(0.5)), 4.0) * " + num(I) + ")");
}
std::string night_speckle(double I) {
  return add_rgb("vec3(0.1, 0.1, 0.2) * H(uv * 40.0) * " + num(I));
}
std::string lightning_grid(double I) {
  return add_rgb("vec3(step(0.95, H(vec2(floor(uv.x * 20.0), floor(uv.y * 30.0)))) * " + num(I) + ")");
}
std::string trippy(double I) {
  return look("vec4 s = sample_at(uv + vec2(sin(uv.x * 15.0 + uv.y * 15.0) * 0.015 * " + num(I) +
              "));\n  return vec4(mix(s.rgb, vec3(0.5, 0.0, 0.8), " + num(I) + " * 0.2), s.a);");
}
std::string progress_fade() { return look("return mix(c, c * vec4(1.0, 1.0, 1.0, t), t);"); }
std::string bands() {
  return look("float s = sin(uv.y * 80.0 + t * 6.0) * 0.1;\n  return c * vec4(0.5 + s, 1.0, 0.8 + s, 1.0);");
}
std::string tv() {
  return look("vec4 o = c;\n  o.r = sample_at(uv + vec2(0.002, 0.0)).r;\n"
              "  o.rgb += sin(uv.y * uniforms.resolution.y * 0.8) * 0.04;\n"
              "  return mix(c, o, uniforms.scalars.x);");
}
std::string chroma_edge() {
  return look("return c + vec4(0.2, 0.6, 1.0, 0.0) * (abs(c.r - c.g) + abs(c.g - c.b)) * uniforms.scalars.x;");
}
std::string sparks() {
  return look("float n = fract(sin(dot(uv * 120.0, vec2(12.9898, 78.233))) * 43758.5453);\n"
              "  float e = step(1.0 - uniforms.scalars.x * 0.02, n) * t;\n"
              "  return c + vec4(e, 0.8 * e, 0.3 * e, 0.0);");
}
std::string bolt_sweep() {
  return look("return c + vec4(0.9, 0.95, 1.0, 1.0) * step(0.92, fract(uv.x * 3.0 + t * 5.0 + uv.y * 2.0)) * "
              "uniforms.scalars.x;");
}
std::string colour_grade() { return look("return vec4(c.rgb * uniforms.color.rgb, c.a);"); }
std::string radial_wave() {
  return look("float w = sin(distance(uv, vec2(0.5)) * 20.0 - t * 8.0) * uniforms.scalars.x * 0.02;\n"
              "  return sample_at(uv + vec2(w));");
}
std::string crt() {
  return look("return c * (1.0 - distance(uv, vec2(0.5)) * uniforms.scalars.x) * "
              "mix(1.0, 0.85, step(0.5, fract(uv.y * uniforms.resolution.y * 0.5)));");
}
std::string identity() { return look("return c;"); }
std::string graded_lut() {
  return look("vec3 g = uniforms.color.rgb;\n"
              "  return vec4(clamp(mix(c.rgb, pow(c.rgb, 1.0 / max(g, 0.01)) * g, uniforms.scalars.x), 0.0, 1.0), c.a);");
}

std::string gaussian_blur_row() {
  return assemble(UniformLayout::Basic, "", R"(vec4 fragment_main() {
  float sigma = max(uniforms.scalars.x, 0.0001);
  float stp = uniforms.scalars.y;
  vec4 sum = vec4(0.0);
  float ws = 0.0;
  for (int i = -30; i <= 30; ++i) {
    float p = float(i) * stp;
    float w = exp(-p * p / (2.0 * sigma * sigma));
    sum += sample_at(tex_coord + texel() * uniforms.direction * p) * w;
    ws += w;
  }
  return sum / ws;
})");
}

std::string core_matte_row() {
  return assemble(UniformLayout::Basic, "", R"(vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  vec2 h = uniforms.scalars.xy * 0.5;
  float f = max(uniforms.scalars.z, 0.0005);
  vec2 d = abs(tex_coord - uniforms.direction);
  float coverage = (1.0 - smoothstep(h.x - f, h.x + f, d.x)) * (1.0 - smoothstep(h.y - f, h.y + f, d.y));
  return vec4(c.rgb, max(c.a, coverage));
})");
}

std::string curves_rgb_row() {
  return assemble(UniformLayout::Curve, "", R"(vec4 lookup(float v) {
  float t = clamp(v, 0.0, 1.0) * 32.0;
  float i0 = floor(t);
  int a = int(i0);
  int b = min(a + 1, 32);
  return mix(uniforms.lut[a], uniforms.lut[b], t - i0);
}
vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  float k = clamp(uniforms.scalars.x, 0.0, 1.0);
  vec3 curved = vec3(lookup(c.r).x, lookup(c.g).y, lookup(c.b).z);
  return vec4(mix(c.rgb, clamp(curved, 0.0, 1.0), k), c.a);
})");
}

std::string hue_curves_row() {
  return assemble(UniformLayout::Curve, "", R"(vec4 lookup_hue(float h) {
  float t = (h - floor(h)) * 32.0;
  float i0 = floor(t);
  int a = min(int(i0), 32);
  int b = min(a + 1, 32);
  return mix(uniforms.lut[a], uniforms.lut[b], t - i0);
}
vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  float k = clamp(uniforms.scalars.x, 0.0, 1.0);
  vec3 hsl = rgb_to_hsl(c.rgb);
  vec4 e = lookup_hue(hsl.x);
  float h2 = fract(hsl.x + e.x / 360.0);
  float s2 = clamp(hsl.y * max(e.y, 0.0), 0.0, 1.0);
  float l2 = clamp(hsl.z * max(e.z, 0.0), 0.0, 1.0);
  float weight = k * smoothstep(0.0, 0.08, hsl.y);
  return vec4(clamp(mix(c.rgb, hsl_to_rgb(vec3(h2, s2, l2)), weight), 0.0, 1.0), c.a);
})");
}

std::string lift_gamma_gain_row() {
  return assemble(UniformLayout::LiftGammaGain, "", R"(vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  float k = clamp(uniforms.scalars.x, 0.0, 1.0);
  vec3 lifted = c.rgb * uniforms.gain.rgb + uniforms.lift.rgb * (1.0 - c.rgb);
  vec3 graded = pow(clamp(lifted, 0.0, 1.0), 1.0 / max(uniforms.gamma.rgb, 0.05));
  return vec4(mix(c.rgb, clamp(graded, 0.0, 1.0), k), c.a);
})");
}

std::string hsl_secondary_row() {
  return assemble(UniformLayout::Secondary, "", R"(float range_weight(float x, float lo, float hi, float e) {
  e = max(e, 0.0001);
  return clamp(min(smoothstep(lo - e, lo + e, x), 1.0 - smoothstep(hi - e, hi + e, x)), 0.0, 1.0);
}
vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  float k = clamp(uniforms.scalars.x, 0.0, 1.0);
  float shift = uniforms.scalars.y;
  float sat_scale = max(uniforms.scalars.z, 0.0);
  float lum_scale = max(uniforms.scalars.w, 0.0);
  float centre = uniforms.qualifier0.x;
  float width = uniforms.qualifier0.y;
  float hue_soft = max(uniforms.qualifier0.z, 0.0);
  float range_soft = max(uniforms.qualifier0.w, 0.0001);
  vec3 hsl = rgb_to_hsl(c.rgb);
  float hue_w = 1.0;
  if (width < 359.9) {
    float d = mod(abs(hsl.x * 360.0 - centre), 360.0);
    d = min(d, 360.0 - d);
    float half_width = max(width / 2.0, 0.0);
    hue_w = 1.0 - smoothstep(half_width, half_width + max(hue_soft, 0.0001), d);
  }
  float sat_w = range_weight(hsl.y, uniforms.qualifier1.x, uniforms.qualifier1.y, range_soft);
  float lum_w = range_weight(hsl.z, uniforms.qualifier1.z, uniforms.qualifier1.w, range_soft);
  float weight = hue_w * sat_w * lum_w * k;
  vec3 target = hsl_to_rgb(vec3(fract(hsl.x + shift / 360.0), clamp(hsl.y * sat_scale, 0.0, 1.0),
                                clamp(hsl.z * lum_scale, 0.0, 1.0)));
  return vec4(clamp(mix(c.rgb, target, weight), 0.0, 1.0), c.a);
})");
}

struct Group {
  std::initializer_list<const char*> names;
  std::string source;
};

std::vector<EffectShaderRow> build_table() {
  std::vector<EffectShaderRow> rows;
  static const char* const basic_order[] = {
      "gaussian-blur", "brightness",  "contrast",  "saturation", "grayscale", "sepia",
      "invert",        "hue-rotate",  "vignette",  "pixelate",   "sharpen",   "noise",
      "chromatic-aberration", "glow", "edge-detect", "emboss",   "posterize", "glitch",
      "kaleidoscope",  "mirror",      "scanlines", "color-temperature", "duotone", "exposure",
      "highlights-shadows", "vibrance", "clarity", "levels",     "dehaze"};
  for (const char* name : basic_order) {
    std::string n = name;
    rows.push_back({n, n == "gaussian-blur" ? gaussian_blur_row() : basic_row(n),
                    UniformLayout::Basic});
  }
  rows.push_back({"curves-rgb", curves_rgb_row(), UniformLayout::Curve});
  rows.push_back({"lift-gamma-gain", lift_gamma_gain_row(), UniformLayout::LiftGammaGain});
  rows.push_back({"hsl-secondary", hsl_secondary_row(), UniformLayout::Secondary});
  rows.push_back({"hue-curves", hue_curves_row(), UniformLayout::Curve});
  rows.push_back({"core-matte", core_matte_row(), UniformLayout::Basic});

  const Group looks[] = {
      {{"3d-zoom", "auto-velocity", "blur-text", "bounce-glyphs", "camera-shake-fx", "chrome-blur-2",
        "dream-blur", "dynamic-zoom", "edge-blur", "galaxy-blur", "heatwave", "oil-paint", "spot-blur",
        "watercolor", "wave-text"}, wave()},
      {{"auto-fill"}, box_blur(0.0064)},
      {{"background-blur"}, box_blur(0.032)},
      {{"blur-2"}, box_blur(0.02)},
      {{"body-blur"}, box_blur(0.0128)},
      {{"body-mask"}, preset("vignette", 0.7, 0.5)},
      {{"body-soft-glow"}, preset("glow", 0.4)},
      {{"body-stroke"}, preset("edge-detect", 0.7)},
      {{"bokeh"}, bokeh_dots(0.9)},
      {{"butterfly"}, tinted_grain(0.6, 80.0, 0.8, 1.0, 0.6, 0.3)},
      {{"camera-flash"}, flat_tint(1.5)},
      {{"camera-shake"}, jitter(0.8)},
      {{"vantor-blur-soft"}, box_blur(0.0144)},
      {{"vantor-camera-shake"}, jitter(0.85)},
      {{"vantor-dark"}, preset("vignette", 0.85, 0.5)},
      {{"vantor-dreamy-glow", "luminance"}, brighten(1.0)},
      {{"vantor-flash"}, flat_tint(1.3)},
      {{"vantor-strobe", "opening-strobe"}, strobe(1.0)},
      {{"cat-filter"}, preset("posterize", 6.0)},
      {{"closing-blur"}, box_blur(0.028)},
      {{"closing-dark"}, preset("vignette", 1.0, 0.5)},
      {{"closing-fade-dark"}, preset("vignette", 0.8, 0.5)},
      {{"closing-vignette"}, preset("vignette", 0.9, 0.5)},
      {{"clouds"}, grain(0.7, 60.0, 0.15)},
      {{"club-disco-laser"}, laser(1.1)},
      {{"club-lights"}, led(1.0)},
      {{"color-correction", "food-filter"}, preset("saturation", 1.3)},
      {{"color-flicker"}, preset("glitch", 0.55, 0.5)},
      {{"color-match"}, preset("color-temperature", 0.3, 0.0)},
      {{"color-split"}, preset("chromatic-aberration", 0.75)},
      {{"color-wheel"}, preset("hue-rotate", 90.0)},
      {{"colorless", "dark-bw"}, preset("grayscale", 1.0)},
      {{"confetti"}, tinted_grain(1.0, 80.0, 0.2, 0.4, 1.0, 0.35)},
      {{"cool-filter"}, preset("grayscale", 0.3)},
      {{"disco"}, disco(1.0)},
      {{"double-exposure"}, double_exposure(0.75)},
      {{"dust", "particle-blur"}, grain(0.7, 80.0, 0.2)},
      {{"dynamic-shadows", "night-filters"}, preset("vignette", 0.75, 0.5)},
      {{"energy"}, bolt(1.0)},
      {{"energy-burst"}, burst(1.1)},
      {{"explosion"}, burst(1.0)},
      {{"expression"}, swirl(0.5)},
      {{"film-grain"}, fine_grain(0.7)},
      {{"film-look"}, fine_grain(0.5)},
      {{"film-noise"}, preset("noise", 0.5, 0.0)},
      {{"filter-hits", "photo-glow"}, preset("glow", 0.45)},
      {{"filter-life"}, preset("vibrance", 0.5)},
      {{"fire"}, tinted_grain(0.95, 40.0, 1.0, 0.5, 0.1, 0.4)},
      {{"flashback"}, warm_speckle(0.7)},
      {{"flicker"}, flat_tint(0.6)},
      {{"fluid-shock"}, swirl(1.2)},
      {{"fog"}, haze(0.8)},
      {{"fog-particles"}, fog_speckle(0.75)},
      {{"gesture-particles"}, tinted_grain(0.8, 80.0, 0.8, 1.0, 0.6, 0.3)},
      {{"glitter"}, glitter(1.0)},
      {{"glitter-rain"}, glitter(1.1)},
      {{"glow-2"}, preset("glow", 1.0)},
      {{"glow-filters", "portrait-glow"}, preset("glow", 0.55)},
      {{"glowing-lines"}, diagonal_lines(0.9)},
      {{"god-rays"}, rays(1.1)},
      {{"hazy"}, box_blur(0.012)},
      {{"jitter"}, line_jitter(0.7)},
      {{"landscape-filter"}, preset("vibrance", 0.6)},
      {{"laser"}, laser(0.9)},
      {{"led"}, led(0.85)},
      {{"lens-flare"}, rays(1.0)},
      {{"light-leak"}, brighten(0.9)},
      {{"lightning"}, bolt(1.1)},
      {{"liquid-flip"}, swirl(1.0)},
      {{"matrix-rain"}, rain_streaks(0.9)},
      {{"mirror-glitch"}, preset("mirror", 0.6)},
      {{"mist"}, haze(0.75)},
      {{"mood"}, preset("duotone", 0.45)},
      {{"mosaic"}, preset("pixelate", 8.0)},
      {{"motion-blur"}, box_blur(0.0256)},
      {{"motion-trails"}, line_jitter(0.6)},
      {{"muscle-enhancement"}, mirror_blend(1.1)},
      {{"negative"}, preset("invert", 1.0)},
      {{"negative-graffiti-iii"}, preset("invert", 0.9)},
      {{"neon"}, flat_tint(0.75)},
      {{"neon-flash", "opening-flash"}, flat_tint(1.0)},
      {{"neon-glow"}, flat_tint(0.85)},
      {{"nightclub"}, noise_flicker(1.0)},
      {{"opening-boom"}, flat_tint(1.2)},
      {{"opening-glitch"}, preset("glitch", 0.6, 0.5)},
      {{"opening-glow"}, preset("glow", 1.1)},
      {{"opening-shake"}, jitter(0.9)},
      {{"opening-zoom"}, swirl(0.9)},
      {{"overlay-bokeh-soft"}, soft_bokeh(0.55)},
      {{"overlay-dust-heavy"}, dust_overlay(0.6, 100.0, 0.2)},
      {{"overlay-film-dust"}, dust_overlay(0.5, 200.0, 0.15)},
      {{"overlay-fire-embers"}, tinted_overlay(0.65, 1.0, 0.3, 0.1, 80.0, 0.3)},
      {{"overlay-light-rays"}, tinted_overlay(0.55, 0.2, 0.8, 1.0, 60.0, 0.2)},
      {{"overlay-line-grain"}, dust_overlay(0.4, 200.0, 0.15)},
      {{"overlay-neon-glow"}, neon_overlay(0.5)},
      {{"overlay-paper-texture"}, paper_overlay(0.45)},
      {{"overlay-smoke-wisp"}, tinted_overlay(0.6, 0.5, 0.5, 0.5, 50.0, 0.25)},
      {{"overlay-spark-burst"}, dust_overlay(0.65, 100.0, 0.2)},
      {{"particle-blur-2"}, box_blur(0.0176)},
      {{"particle-effects"}, tinted_grain(0.9, 80.0, 0.8, 1.0, 0.6, 0.3)},
      {{"party"}, noise_flicker(0.9)},
      {{"photo-vignette"}, preset("vignette", 0.55, 0.5)},
      {{"pixel-scan"}, preset("glitch", 0.65, 0.5)},
      {{"portrait-filter"}, box_blur(0.0112)},
      {{"quality-filters"}, preset("sharpen", 0.5)},
      {{"radial-blur-2"}, box_blur(0.024)},
      {{"rain"}, rain_streaks(0.85)},
      {{"rain-heavy"}, rain_streaks(1.0)},
      {{"reindeer"}, preset("sepia", 0.4)},
      {{"retro-film"}, preset("sepia", 0.75)},
      {{"retro-filters"}, warm_speckle(0.55)},
      {{"retro-vhs-heavy"}, vhs(1.1)},
      {{"rgb-split"}, preset("chromatic-aberration", 0.9)},
      {{"ripple"}, ripple(0.9)},
      {{"role", "warm-filter"}, preset("sepia", 0.35)},
      {{"scanlines-vhs"}, preset("scanlines", 0.7, 1.0)},
      {{"sci-fi-scan"}, preset("scanlines", 0.8, 1.0)},
      {{"selfie-effects"}, preset("glow", 0.5)},
      {{"slit-lighting"}, diagonal_lines(1.0)},
      {{"smoke"}, grey_grain(0.85)},
      {{"smooth-slow-mo"}, box_blur(0.0096)},
      {{"snow"}, snow(0.8)},
      {{"snow-blizzard", "snow-particles"}, snow(1.0)},
      {{"sparkle"}, sparkle(1.0)},
      {{"sparkle-burst"}, sparkle(1.3)},
      {{"split-clone-mirror"}, mirror_blend(1.0)},
      {{"split-screen"}, split_screen()},
      {{"spotlight"}, spotlight(1.0)},
      {{"star"}, sparkle(1.2)},
      {{"text-glow"}, preset("glow", 0.65)},
      {{"text-neon"}, flat_tint(0.55)},
      {{"thunder"}, night_speckle(1.0)},
      {{"thunderbolt-intense"}, lightning_grid(1.6)},
      {{"trippy"}, trippy(1.1)},
      {{"vertical-blur"}, box_blur(0.0208)},
      {{"warp"}, swirl(0.8)},
      {{"water-ripple"}, ripple(1.0)},
      {{"wave"}, ripple(0.75)},
      {{"zoom-blur"}, box_blur(0.0304)},
      {{"cheek-blush", "elastic-bounce", "fade-in-text", "fade-out-text", "flip-text", "glow-pulse",
        "highlight-sweep", "jawline", "lip-color", "mask-reveal-text", "nose-slim", "outline-reveal",
        "pop-in", "rainbow-text", "rotate-in", "scale-up", "shake-text", "slide-down-text",
        "slide-up-text", "split-chars", "stagger-fade", "type-on-cursor"}, progress_fade()},
      {{"anime-style", "astral-ii", "hallucination", "hologram", "psychedelic"}, bands()},
      {{"bad-tv", "leakage", "leakage-fog", "old-footage", "tv-noise", "vhs"}, tv()},
      {{"beauty-glow", "body-outline", "comic-style", "cyberpunk", "karaoke-fill", "neon-text",
        "outline-glow", "typewriter"}, chroma_edge()},
      {{"blue-particles", "fire-particles", "glowing-particles", "smoke-particles"}, sparks()},
      {{"boom", "electric-ripple", "pulse-line", "slit-lightning", "superpowers", "thunderbolt",
        "thunderbolt-2"}, bolt_sweep()},
      {{"cinematic-grade", "food-warm", "landscape-vivid", "night-scene", "portrait-soft",
        "skin-smooth", "teeth-whiten"}, colour_grade()},
      {{"clone", "eye-enlarge", "face-slim", "face-swap", "funny-face", "muscle"}, radial_wave()},
      {{"crt"}, crt()},
      {{"glitch-text", "sketch"}, identity()},
      {{"lut-3d"}, graded_lut()},
  };
  for (const Group& g : looks) {
    for (const char* name : g.names) rows.push_back({name, g.source, UniformLayout::Look});
  }
  return rows;
}

}  // namespace

const std::vector<EffectShaderRow>& effect_shader_table() {
  static const std::vector<EffectShaderRow> table = build_table();
  return table;
}

}  // namespace zelvane::effects
