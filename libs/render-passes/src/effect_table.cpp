// The effect table: one row per effect id (see effect_table.h), the GLSL of
// every row and the uniform blocks of their layouts. Rows of one look call
// one GLSL function and so share one text.
#include "zelvane/render_passes/effect_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace zelvane::render_passes {

namespace {

// --- Uniform blocks --------------------------------------------------------

constexpr BlockMember kBasicMembers[] = {
    {"resolution", MemberType::Vec2}, {"direction", MemberType::Vec2}, {"scalars", MemberType::Vec4}};
// The curve layouts add a table of 33 vec4 entries, which cuts the range 0 to 1 into 32 equal
// segments with an entry at both ends. The shaders hard-code 32 as the scale and the last index,
// and kCurveSlots asks for 132 floats (33 times 4), so a new table size has to be changed in all
// of these places together.
constexpr BlockMember kCurveMembers[] = {{"resolution", MemberType::Vec2},
                                         {"direction", MemberType::Vec2},
                                         {"scalars", MemberType::Vec4},
                                         {"lut", MemberType::Vec4, 33}};
// A vec4 for each wheel although the shader reads only .rgb, which keeps every member on a 16-byte
// boundary. The spare .w components are filled by fixed slots.
constexpr BlockMember kLiftGammaGainMembers[] = {{"resolution", MemberType::Vec2}, {"direction", MemberType::Vec2},
                                                 {"scalars", MemberType::Vec4},    {"lift", MemberType::Vec4},
                                                 {"gamma", MemberType::Vec4},      {"gain", MemberType::Vec4}};
// The twelve scalars of the secondary shader need three vec4: strength and the three adjustments
// go in scalars, the hue range and softness in qualifier0, the saturation and luminance bounds in
// qualifier1.
constexpr BlockMember kSecondaryMembers[] = {{"resolution", MemberType::Vec2},
                                             {"direction", MemberType::Vec2},
                                             {"scalars", MemberType::Vec4},
                                             {"qualifier0", MemberType::Vec4},
                                             {"qualifier1", MemberType::Vec4}};

// The blocks view the member arrays above, so those arrays must keep static storage. These objects
// give block_of something with a lasting address to return by reference.
constexpr UniformBlock kBasicBlock{kBasicMembers};
constexpr UniformBlock kCurveBlock{kCurveMembers};
constexpr UniformBlock kLiftGammaGainBlock{kLiftGammaGainMembers};
constexpr UniformBlock kSecondaryBlock{kSecondaryMembers};
// A second name for a block that is defined elsewhere, not a copy. The look shaders rely on its
// members resolution, progress, scalars and color.
constexpr const UniformBlock& kLookBlock = kProgressBlock;
// Pins the byte sizes, so that a changed member fails the build instead of shifting data under a
// shader. Two vec2 and one vec4 make 8 + 8 + 16 = 32 bytes. The table adds 33 * 16 = 528 for 560,
// three wheels add 48 for 80, and two qualifiers add 32 for 64.
static_assert(kBasicBlock.size() == 32 && kCurveBlock.size() == 560 && kLiftGammaGainBlock.size() == 80 &&
              kSecondaryBlock.size() == 64 && kLookBlock.size() == 48);

// The switch has no default, so a compiler can warn when a new layout is not handled. Look leaves
// the switch and shares the final return, which gives the function a result on every path.
constexpr const UniformBlock& block_of(UniformLayout layout) noexcept {
  switch (layout) {
    case UniformLayout::Basic: return kBasicBlock;
    case UniformLayout::Curve: return kCurveBlock;
    case UniformLayout::LiftGammaGain: return kLiftGammaGainBlock;
    case UniformLayout::Secondary: return kSecondaryBlock;
    case UniformLayout::Look: break;
  }
  return kLookBlock;
}

// --- GLSL --------------------------------------------------------------------

// Locale-independent GLSL float literal.
std::string num(double v) { return fmt::format("{:.7f}", v); }
// Builds a vec3 literal from compile-time colours. num prints seven decimals, so 0.2 becomes
// 0.2000000: the decimal point keeps the literal a float in GLSL ES, which does not convert int to
// float implicitly.
std::string v3(double a, double b, double c) { return "vec3(" + num(a) + ", " + num(b) + ", " + num(c) + ")"; }

// Shared by all the shaders and placed after the block declaration, because texel() reads
// uniforms.resolution. Hue runs from 0 to 1 here, not in degrees: the colour (1, 0, 0.5) has l =
// 0.5, s = 1 and h = (-0.5 + 6) / 6, about 0.917. A grey has no hue and returns hue 0 and
// saturation 0, which avoids a division by zero. Both sRGB conversions evaluate both branches
// before mix picks one, so the base of pow is held at 0 or above even where the linear branch
// wins.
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
  // Built once, on the first call, and kept for the life of the program, so references into it
  // stay valid. Each key is the hyphenated name passed to basic_body or preset, and the GLSL
  // function in its text must be named as fn_name spells that key. The functions take their
  // parameters through s and read only resolution from the block, which is what lets the same text
  // compile under both the Basic and the Look layout.
  static const std::map<std::string, std::string> fns = {
      {"brightness", "vec4 fx_brightness(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(c.rgb * s.x, c.a); }"},
      {"contrast",
       "vec4 fx_contrast(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4((c.rgb - 0.5) * s.x + 0.5, c.a); }"},
      {"saturation",
       "vec4 fx_saturation(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(vec3(luma(c.rgb)), c.rgb, s.x), c.a); }"},
      {"grayscale",
       "vec4 fx_grayscale(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, vec3(luma(c.rgb)), s.x), c.a); }"},
      {"sepia", R"(vec4 fx_sepia(vec2 uv, vec4 s) {
  vec4 c = sample_at(uv);
  vec3 sp = vec3(dot(c.rgb, vec3(0.393, 0.769, 0.189)), dot(c.rgb, vec3(0.349, 0.686, 0.168)),
                 dot(c.rgb, vec3(0.272, 0.534, 0.131)));
  return vec4(mix(c.rgb, sp, s.x), c.a);
})"},
      {"invert",
       "vec4 fx_invert(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, 1.0 - c.rgb, s.x), c.a); }"},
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
      {"pixelate",
       "vec4 fx_pixelate(vec2 uv, vec4 s) { float n = max(s.x, 1.0); return sample_at(floor(uv * n) / n); }"},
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
      {"posterize",
       "vec4 fx_posterize(vec2 uv, vec4 s) { vec4 c = sample_at(uv); float l = max(s.x, 1.0); return vec4(floor(c.rgb * l + 0.5) / l, c.a); }"},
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
      {"mirror",
       "vec4 fx_mirror(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(mix(c.rgb, sample_at(vec2(1.0 - uv.x, uv.y)).rgb, s.x), c.a); }"},
      {"scanlines",
       "vec4 fx_scanlines(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(c.rgb * mix(1.0, sin(uv.y * s.y) * 0.5 + 0.5, s.x), c.a); }"},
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
      {"exposure",
       "vec4 fx_exposure(vec2 uv, vec4 s) { vec4 c = sample_at(uv); return vec4(1.0 - exp2(-c.rgb * s.x), c.a); }"},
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

// Turns a map key into its GLSL function name: "hue-rotate" becomes "fx_hue_rotate". GLSL
// identifiers cannot contain a hyphen, and the functions in the map are written with the name this
// gives.
std::string fn_name(const std::string& basic) {
  std::string n = "fx_" + basic;
  for (char& ch : n) {
    if (ch == '-') ch = '_';
  }
  return n;
}

// A row's own GLSL: its functions, then fragment_main.
std::string glsl(const std::string& functions, const std::string& body) { return functions + "\n" + body; }

std::string basic_body(const std::string& name) {
  // at() throws std::out_of_range for a name that is not in the map, so a misspelt name in a row
  // shows up when its shader text is built, not at compile time.
  return glsl(basic_functions().at(name),
              "vec4 fragment_main() { return " + fn_name(name) + "(tex_coord, uniforms.scalars); }");
}

// A look that calls a basic shader with constant scalars.
std::string preset(const std::string& basic, double x, double y = 0.0) {
  // The constants are printed into the source in place of uniforms.scalars, so preset("glow", 0.4)
  // calls fx_glow with vec4(0.4000000, 0.0000000, 0.0, 0.0) and the row's scalars do not reach the
  // function. Only x and y can be set; z and w are zero.
  return glsl(basic_functions().at(basic), "vec4 fragment_main() { return " + fn_name(basic) + "(tex_coord, vec4(" +
                                               num(x) + ", " + num(y) + ", 0.0, 0.0)); }");
}

// A look whose body works on uv, c (the input at uv), t (progress) and
// returns a vec4.
std::string look(const std::string& body) {
  // The body is pasted after the three declarations in the same function scope, so it must not
  // redeclare uv, c or t, and it has to end in a return itself. All three are evaluated for each
  // look, also where the body ignores them.
  return glsl("",
              "vec4 fragment_main() {\n  vec2 uv = tex_coord;\n  vec4 c = sample_at(uv);\n"
              "  float t = uniforms.progress;\n  " +
                  body + "\n}");
}
// The parentheses keep expr one operand whatever operators it holds. The sum is not clamped and
// the input's alpha is kept.
std::string add_rgb(const std::string& expr) { return look("return vec4(c.rgb + (" + expr + "), c.a);"); }

// Shifts each row sideways by up to 0.01 of the width at intensity 1. The phase runs through 30
// radians from one edge to the other, close to five waves, and moves on by 10 radians while
// progress goes from 0 to 1.
std::string wave() {
  return look("return sample_at(uv + vec2(sin(uv.y * 30.0 + t * 10.0) * uniforms.scalars.x * 0.01, 0.0));");
}
// Averages a 5 by 5 grid of samples spaced d apart, all of equal weight. d is a fraction of the
// frame and not a number of texels, so the blur keeps its relative size at any resolution: with
// 0.0064 the outer samples lie 0.0128 of the frame away. On a frame that is not square the reach
// in pixels differs between the axes.
std::string box_blur(double d) {
  return look(
      "vec4 s = vec4(0.0);\n  for (int j = -2; j <= 2; ++j) for (int i = -2; i <= 2; ++i)"
      " s += sample_at(uv + vec2(float(i), float(j)) * " +
      num(d) + ");\n  return s / 25.0;");
}
// The first hash is constant over a cell of 1/30 of the frame and sets the brightness; the second
// varies with uv and lets about one pixel in ten through. At I = 0.9 the red added is at most
// 0.45.
std::string bokeh_dots(double I) {
  return look("float b = H(floor(uv * 30.0)) * step(0.9, H(uv)) * " + num(I) +
              " * 0.5;\n  return vec4(c.rgb + vec3(b, 0.8 * b, 0.5 * b), c.a);");
}
std::string tinted_grain(double I, double s, double r, double g, double b, double k) {
  return add_rgb(v3(r, g, b) + " * H(uv * " + num(s) + ") * " + num(I) + " * " + num(k));
}
// Adds one constant colour to the whole frame, without noise or progress: I = 1.5 adds (0.09,
// 0.045, 0.36).
std::string flat_tint(double I) { return add_rgb("vec3(0.2, 0.1, 0.8) * " + num(I) + " * 0.3"); }
std::string jitter(double I) { return look("return sample_at(uv + vec2(H(uv) - 0.5) * 0.02 * " + num(I) + ");"); }
std::string brighten(double I) { return look("return vec4(c.rgb * (1.0 + " + num(I) + " * 0.2), c.a);"); }
std::string strobe(double I) { return add_rgb("vec3(step(0.5, fract(t * 8.0)) * " + num(I) + " * 0.4)"); }
std::string grain(double I, double s, double k) {
  return add_rgb("vec3(H(uv * " + num(s) + ") * " + num(I) + " * " + num(k) + ")");
}
// Gives 20 vertical lines, each covering 2% of its spacing, which is 0.001 of the width. As t goes
// from 0 to 1 the lines move left by one spacing, so the last frame of a full run matches the
// first.
std::string laser(double I) { return add_rgb("vec3(0.2, 1.0, 0.3) * step(0.98, fract(uv.x * 20.0 + t)) * " + num(I)); }
// t is added before floor, so the grid of 15 by 15 cells slides diagonally by one cell over a full
// run, while the brightness of a cell stays constant as it moves.
std::string led(double I) {
  return look("float e = H(floor(uv * 15.0 + t)) * " + num(I) +
              " * 0.3;\n  return vec4(c.rgb + vec3(e, 0.0, 0.5 * e), c.a);");
}
std::string disco(double I) {
  return look("float e = H(vec2(floor(uv.x * 10.0), floor(uv.y * 10.0 + t * 5.0))) * " + num(I) +
              " * 0.4;\n  return vec4(c.rgb + vec3(e, 0.5 * e, 1.0 - e), c.a);");
}
std::string double_exposure(double I) {
  return look("return vec4(mix(c.rgb, sample_at(uv + vec2(0.01 * " + num(I) + ", 0.0)).rgb, " + num(I) +
              " * 0.5), c.a);");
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
  return look("return sample_at(uv + vec2(sin(uv.y * 20.0 + uv.x * 10.0), cos(uv.x * 20.0)) * 0.01 * " + num(I) + ");");
}
std::string fine_grain(double I) { return add_rgb("vec3(H(uv * 120.0) * 0.08 * " + num(I) + ")"); }
std::string warm_speckle(double I) {
  return look("return vec4(mix(c.rgb, vec3(0.9, 0.85, 0.7), H(uv * 120.0) * " + num(I) + " * 0.15), c.a);");
}
std::string haze(double I) { return look("return vec4(mix(c.rgb, vec3(0.8), " + num(I) + " * 0.2), c.a);"); }
std::string fog_speckle(double I) {
  return look("return vec4(mix(c.rgb, vec3(0.7), H(uv * 80.0) * " + num(I) + " * 0.25), c.a);");
}
std::string glitter(double I) { return add_rgb("vec3(H(uv * 200.0) * " + num(I) + " * 0.4)"); }
std::string diagonal_lines(double I) {
  return add_rgb("vec3(step(0.98, fract(uv.x * 50.0 + uv.y * 10.0)) * " + num(I) + ")");
}
// Within the frame the distance to the centre is at most about 0.707, in the corners, so the base
// of pow stays at 0.29 or above. Cubing it leaves the full value at the centre and about 0.025 of
// it in a corner.
std::string rays(double I) {
  return look("float r = pow(1.0 - distance(uv, vec2(0.5)), 3.0) * " + num(I) +
              ";\n  return vec4(c.rgb + vec3(0.8 * r, 0.7 * r, 0.4 * r), c.a);");
}
std::string line_jitter(double I) {
  return look("return sample_at(uv + vec2(sin(uv.y * 100.0) * 0.005 * " + num(I) + "));");
}
std::string rain_streaks(double I) {
  return look(
      "float n = H(uv * 60.0);\n  return vec4(c.rgb + vec3(0.3 * step(0.98, H(vec2(uv.x * 100.0, "
      "floor(uv.y * 50.0 - n * 10.0)))) * " +
      num(I) + "), c.a);");
}
std::string mirror_blend(double I) {
  return look("return vec4(mix(c.rgb, sample_at(vec2(1.0 - uv.x, uv.y)).rgb, 0.5) * (1.0 + " + num(I) +
              " * 0.1), c.a);");
}
std::string noise_flicker(double I) { return add_rgb("vec3(H(uv + t) * " + num(I) + " * 0.3)"); }
std::string soft_bokeh(double I) {
  // The square is written as a product: pow() of a negative base is undefined.
  return look(
      "float q = 1.0 - length(uv - (H(uv) * 0.5 + 0.25));\n  return vec4(c.rgb + vec3(1.0, 0.9, 0.7) * "
      "(q * q) * 0.3 * " +
      num(I) + ", c.a);");
}
// The same formula as grain with the factors in another order.
std::string dust_overlay(double I, double s, double k) {
  return add_rgb("vec3(H(uv * " + num(s) + ") * " + num(k) + " * " + num(I) + ")");
}
// Takes the colour before the scale, whereas tinted_grain takes the scale before the colour. All
// the parameters are double, so swapped arguments compile without a warning.
std::string tinted_overlay(double I, double r, double g, double b, double s, double k) {
  return add_rgb(v3(r, g, b) + " * H(uv * " + num(s) + ") * " + num(k) + " * " + num(I));
}
// border is the distance to the nearest frame edge, 0 at the edge and 0.5 at the centre, so edge
// falls from 1 to 0 towards the middle. The max keeps rounding from handing pow a negative base.
// The flecks hash whole cells of 1/48 of the frame, and cubing leaves only few of them bright.
std::string neon_overlay(double I) {
  return look(
      "float border = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));\n"
      "  float edge = pow(max(1.0 - 2.0 * border, 0.0), 3.0);\n"
      "  float flecks = pow(H(floor(uv * 48.0)), 3.0);\n"
      "  return vec4(c.rgb + (vec3(0.85, 0.2, 1.0) * flecks * 0.25 + vec3(0.1, 0.9, 0.95) * edge * 0.18) * " +
      num(I) + ", c.a);");
}
std::string paper_overlay(double I) { return add_rgb("vec3(0.9, 0.85, 0.7) * H(floor(uv * 30.0)) * 0.2 * " + num(I)); }
// The parameter is printed into a GLSL local that is also named I, so the body can use it several
// times. Half of each 1/200 of the height is darkened by 0.05 * I, and noise is added to red and,
// at half strength, to blue.
std::string vhs(double I) {
  return look(
      "float n = H(uv * 120.0);\n  float I = " + num(I) +
      ";\n  return vec4(c.rgb - step(0.5, fract(uv.y * 200.0)) * 0.05 * I + vec3(0.1 * n * I, 0.0, 0.05 * n * I), c.a);");
}
std::string ripple(double I) {
  return look("return sample_at(uv + vec2(sin(uv.x * 30.0), sin(uv.y * 30.0)) * 0.008 * " + num(I) + ");");
}
std::string grey_grain(double I) { return add_rgb("vec3(0.5 * H(uv * 80.0) * " + num(I) + " * 0.3)"); }
// Hashes whole cells of an 80 by 80 grid, so each flake is a block rather than a single pixel, and
// about one cell in twenty is lit.
std::string snow(double I) { return add_rgb("vec3(step(0.95, H(floor(uv * 80.0))) * " + num(I) + " * 0.5)"); }
std::string sparkle(double I) { return add_rgb("vec3(H(uv * 100.0) * step(0.92, H(uv * 50.0)) * " + num(I) + ")"); }
// The right half repeats the left: uv.x = 0.75 gives fract(1.25) and samples at 0.25. The left
// half returns the input early.
std::string split_screen() {
  return look("if (uv.x < 0.5) return c;\n  return sample_at(vec2(fract(uv.x + 0.5), uv.y));");
}
std::string spotlight(double I) { return add_rgb("vec3(pow(1.0 - distance(uv, vec2(0.5)), 4.0) * " + num(I) + ")"); }
std::string night_speckle(double I) { return add_rgb("vec3(0.1, 0.1, 0.2) * H(uv * 40.0) * " + num(I)); }
std::string lightning_grid(double I) {
  return add_rgb("vec3(step(0.95, H(vec2(floor(uv.x * 20.0), floor(uv.y * 30.0)))) * " + num(I) + ")");
}
// The alpha is taken from the displaced sample s and not from c, so the edges of a transparent
// input move along with its colours.
std::string trippy(double I) {
  return look("vec4 s = sample_at(uv + vec2(sin(uv.x * 15.0 + uv.y * 15.0) * 0.015 * " + num(I) +
              "));\n  return vec4(mix(s.rgb, vec3(0.5, 0.0, 0.8), " + num(I) + " * 0.2), s.a);");
}
// Changes alpha only, since the colour factors are 1. The mix multiplies alpha by 1 - t + t * t,
// which is 1 at both ends of the progress and 0.75 half way.
std::string progress_fade() { return look("return mix(c, c * vec4(1.0, 1.0, 1.0, t), t);"); }
// Scales the channels differently: red by 0.4 to 0.6, blue by 0.7 to 0.9, with green and alpha
// kept. The phase moves with progress, so the stripes travel vertically.
std::string bands() {
  return look("float s = sin(uv.y * 80.0 + t * 6.0) * 0.1;\n  return c * vec4(0.5 + s, 1.0, 0.8 + s, 1.0);");
}
// Red is fetched 0.002 of the width to the right and a faint sine over the pixel rows is added to
// all the colours. Intensity blends the result with the input, and at 0 the input comes back
// unchanged.
std::string tv() {
  return look(
      "vec4 o = c;\n  o.r = sample_at(uv + vec2(0.002, 0.0)).r;\n"
      "  o.rgb += sin(uv.y * uniforms.resolution.y * 0.8) * 0.04;\n"
      "  return mix(c, o, uniforms.scalars.x);");
}
// Measures how far the channels of one pixel differ from each other and does not look at its
// neighbours. A grey pixel gains nothing, while pure red has a difference of 1 and gains (0.2,
// 0.6, 1.0) at intensity 1.
std::string chroma_edge() {
  return look("return c + vec4(0.2, 0.6, 1.0, 0.0) * (abs(c.r - c.g) + abs(c.g - c.b)) * uniforms.scalars.x;");
}
// Intensity sets how many pixels light up: at 1 the threshold is 0.98, so about 2% pass, and at 0
// it is 1, which fract does not reach. Progress scales the brightness, so nothing shows at t = 0.
std::string sparks() {
  return look(
      "float n = fract(sin(dot(uv * 120.0, vec2(12.9898, 78.233))) * 43758.5453);\n"
      "  float e = step(1.0 - uniforms.scalars.x * 0.02, n) * t;\n"
      "  return c + vec4(e, 0.8 * e, 0.3 * e, 0.0);");
}
// Lights 8% of each period along slanted lines. The vector's last component is 1, so the bands
// raise alpha too and show over transparent parts of the input.
std::string bolt_sweep() {
  return look(
      "return c + vec4(0.9, 0.95, 1.0, 1.0) * step(0.92, fract(uv.x * 3.0 + t * 5.0 + uv.y * 2.0)) * "
      "uniforms.scalars.x;");
}
// Multiplies by the row's colour. White, the default of the colour slots, leaves the input as it
// is.
std::string colour_grade() { return look("return vec4(c.rgb * uniforms.color.rgb, c.a);"); }
// Rings around the centre that travel outward as t grows. The wave value is used for both axes, so
// pixels shift along the diagonal and not along the radius, by at most 0.02 on each axis at
// intensity 1.
std::string radial_wave() {
  return look(
      "float w = sin(distance(uv, vec2(0.5)) * 20.0 - t * 8.0) * uniforms.scalars.x * 0.02;\n"
      "  return sample_at(uv + vec2(w));");
}
// Darkens every second pixel row to 0.85: the centre of row 0 gives fract(0.25) and stays, that of
// row 1 gives 0.75 and is dimmed. The factors apply to the whole vec4, so alpha falls along with
// the colour.
std::string crt() {
  return look(
      "return c * (1.0 - distance(uv, vec2(0.5)) * uniforms.scalars.x) * "
      "mix(1.0, 0.85, step(0.5, fract(uv.y * uniforms.resolution.y * 0.5)));");
}
std::string identity() { return look("return c;"); }
// Uses the colour both as a gamma and as a gain, per channel. With white the power and the factor
// are both 1, so the input is unchanged at any intensity. The floor of 0.01 keeps a colour channel
// of 0 from dividing by zero.
std::string graded_lut() {
  return look(
      "vec3 g = uniforms.color.rgb;\n"
      "  return vec4(clamp(mix(c.rgb, pow(c.rgb, 1.0 / max(g, 0.01)) * g, uniforms.scalars.x), 0.0, 1.0), c.a);");
}

// One direction of a separable blur; a blur in both directions takes two passes with different
// direction vectors. It takes 61 samples, so the reach is 30 steps: with a step of 1 that is 30
// texels, or 7.5 sigma at sigma 4. Dividing by the sum of the weights keeps the brightness even
// though the curve is cut off. The floor on sigma avoids a division by zero, and at sigma 0 only
// the centre sample keeps any weight, which returns the input.
std::string gaussian_blur_body() {
  return glsl("", R"(vec4 fragment_main() {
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

// Takes the centre, the size and the feather in fractions of the frame and keeps the colours. The
// soft edge is centred on the border: with centre 0.5, width 0.4 and feather 0.05, coverage is 1
// up to x = 0.65, 0.5 at x = 0.7 and 0 from x = 0.75. The max only raises alpha, so parts that are
// already opaque stay so. The floor on the feather keeps the two smoothstep edges apart, since
// equal edges are undefined in GLSL.
std::string core_matte_body() {
  return glsl("", R"(vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  vec2 h = uniforms.scalars.xy * 0.5;
  float f = max(uniforms.scalars.z, 0.0005);
  vec2 d = abs(tex_coord - uniforms.direction);
  float coverage = (1.0 - smoothstep(h.x - f, h.x + f, d.x)) * (1.0 - smoothstep(h.y - f, h.y + f, d.y));
  return vec4(c.rgb, max(c.a, coverage));
})");
}

// Each channel is looked up in its own component of the table, red in x, green in y and blue in z.
// A value of 0.51 lands at 16.32 and blends 68% of entry 16 with 32% of entry 17. At exactly 1 the
// index is already 32, and the min keeps the neighbour inside the table.
std::string curves_rgb_body() {
  return glsl("", R"(vec4 lookup(float v) {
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

// The table is indexed by hue and holds a shift in degrees in x, a saturation factor in y and a
// lightness factor in z. The hue wraps, but the table does not: just below a full turn it reads
// entry 32, and at 0 it reads entry 0, so the two must be equal or a seam shows in the reds. The
// weight fades to zero as saturation falls from 0.08 to 0, because a near-grey pixel has no
// reliable hue.
std::string hue_curves_body() {
  return glsl("", R"(vec4 lookup_hue(float h) {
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

// Lift is weighted by 1 - c, so it acts most on black and not at all on white, while gain scales
// with the value. With c = 0.5, gain 1.2, lift 0.1 and gamma 2 the sum is 0.6 + 0.05 = 0.65, and
// its square root is about 0.81. The clamp before pow keeps a negative lift from giving a negative
// base, and the floor on gamma limits the exponent to 20.
std::string lift_gamma_gain_body() {
  return glsl("", R"(vec4 fragment_main() {
  vec4 c = sample_at(tex_coord);
  float k = clamp(uniforms.scalars.x, 0.0, 1.0);
  vec3 lifted = c.rgb * uniforms.gain.rgb + uniforms.lift.rgb * (1.0 - c.rgb);
  vec3 graded = pow(clamp(lifted, 0.0, 1.0), 1.0 / max(uniforms.gamma.rgb, 0.05));
  return vec4(mix(c.rgb, clamp(graded, 0.0, 1.0), k), c.a);
})");
}

// Builds a mask from hue, saturation and lightness and mixes in the adjusted colour by their
// product, so a pixel outside any one range is left alone. The hue distance goes the short way
// round: a hue of 10 against a centre of 350 gives 340, then min picks 20, which is inside a width
// of 60. A width of about 360 skips the hue test. range_weight centres its soft edge on the bound:
// with lo = 0.2 and softness 0.1 it is 0 at 0.1, 0.5 at 0.2 and 1 at 0.3.
std::string hsl_secondary_body() {
  return glsl("", R"(float range_weight(float x, float lo, float hi, float e) {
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


// --- Slots -------------------------------------------------------------------
// Scalars of the basic rows sit at scalars.x, .y, .z in lookup order.

constexpr UniformSlot kGaussianBlurSlots[] = {required("u_sigma", "scalars", 0), required("u_step", "scalars", 1),
                                              required_vector("u_direction", "direction", 2)};
constexpr UniformSlot kBrightnessSlots[] = {required("u_brightness", "scalars", 0, "brightness", 1)};
constexpr UniformSlot kContrastSlots[] = {required("u_contrast", "scalars", 0, "contrast", 1)};
constexpr UniformSlot kSaturationSlots[] = {required("u_saturation", "scalars", 0, "saturation", 1)};
// Shared by grayscale, sepia, invert, emboss, mirror and duotone, so a changed name or default
// alters all six.
constexpr UniformSlot kIntensitySlots[] = {required("u_intensity", "scalars", 0, "intensity", 1)};
constexpr UniformSlot kHueRotateSlots[] = {required("u_angle", "scalars", 0, "angle", 0)};
constexpr UniformSlot kVignetteSlots[] = {required("u_intensity", "scalars", 0, "intensity", 1.5f),
                                          required("u_spread", "scalars", 1, "spread", 0.5f)};
// The shader uses this value as the number of cells along each axis, not as the size of one: 50
// gives 50 by 50 cells, and a larger value gives finer ones.
constexpr UniformSlot kPixelateSlots[] = {required("u_pixel_size", "scalars", 0, "pixelSize", 50, "pixel_size")};
constexpr UniformSlot kStrengthSlots[] = {required("u_strength", "scalars", 0, "strength", 1)};
// The seed is added to the pixel position before hashing, so the same seed gives the same grain at
// the same resolution.
constexpr UniformSlot kNoiseSlots[] = {required("u_intensity", "scalars", 0, "intensity", 0.3f),
                                       required("u_seed", "scalars", 1, "seed", 42)};
// Measured in texels: red is read this far to the right and blue equally far to the left, while
// green stays in place.
constexpr UniformSlot kChromaticAberrationSlots[] = {required("u_intensity", "scalars", 0, "intensity", 3)};
constexpr UniformSlot kGlowSlots[] = {required("u_intensity", "scalars", 0, "intensity", 0.5f)};
// Rounds to the nearest multiple of 1 / levels, with both ends included, so 6 gives seven values
// per channel: 0.4 becomes floor(2.9) / 6, about 0.33.
constexpr UniformSlot kPosterizeSlots[] = {required("u_levels", "scalars", 0, "levels", 6)};
// Intensity is the blend with the input, and amount is the split of red and blue in pixels, as the
// shader divides it by the width.
constexpr UniformSlot kGlitchSlots[] = {required("u_intensity", "scalars", 0, "intensity", 0.5f),
                                        required("u_amount", "scalars", 1, "amount", 5)};
constexpr UniformSlot kKaleidoscopeSlots[] = {required("u_intensity", "scalars", 0, "intensity", 1),
                                              required("u_segments", "scalars", 1, "segments", 6)};
// The shader multiplies uv.y by the second value inside a sine, so it acts as a frequency: 300
// gives about 48 lines over the height, and a larger value gives more and thinner lines.
constexpr UniformSlot kScanlinesSlots[] = {required("u_intensity", "scalars", 0, "intensity", 0.3f),
                                           required("u_line_width", "scalars", 1, "lineWidth", 300, "line_width")};
// A temperature of -1 selects the bluish factors and 1 the reddish ones, with 0 half way between
// them. The shader applies them in linear light.
constexpr UniformSlot kColorTemperatureSlots[] = {required("u_temperature", "scalars", 0, "temperature", 0),
                                                  required("u_tint", "scalars", 1, "tint", 0)};
constexpr UniformSlot kExposureSlots[] = {required("u_exposure", "scalars", 0, "exposure", 1)};
// Each value is added to the pixels of its own end of the range: highlights fade in above a luma
// of 0.5 and shadows below it, so a pixel at exactly 0.5 is untouched by both.
constexpr UniformSlot kHighlightsShadowsSlots[] = {required("u_highlights", "scalars", 0, "highlights", 0),
                                                   required("u_shadows", "scalars", 1, "shadows", 0)};
constexpr UniformSlot kVibranceSlots[] = {required("u_vibrance", "scalars", 0, "vibrance", 0)};
constexpr UniformSlot kClaritySlots[] = {required("u_clarity", "scalars", 0, "clarity", 0)};
// The three weights add up to 1 at any luma. At 0.2 shadows and midtones get 0.5 each and
// highlights nothing, so equal values for all three shift the whole picture evenly.
constexpr UniformSlot kLevelsSlots[] = {required("u_shadows", "scalars", 0, "shadows", 0),
                                        required("u_midtones", "scalars", 1, "midtones", 0),
                                        required("u_highlights", "scalars", 2, "highlights", 0)};
constexpr UniformSlot kDehazeSlots[] = {required("u_dehaze", "scalars", 0, "dehaze", 0)};
// The curves' builders read "intensity" (default 1) and compute the table.
constexpr UniformSlot kCurveSlots[] = {required("u_intensity", "scalars", 0), required_vector("u_lut", "lut", 132)};
// The wheels' .w stay 0, 1 and 1, the neutral lift, gamma and gain.
constexpr UniformSlot kLiftGammaGainSlots[] = {required("u_intensity", "scalars", 0),
                                               required_vector("u_lift", "lift", 3),
                                               fixed("lift", 3, 0.0f),
                                               required_vector("u_gamma", "gamma", 3),
                                               fixed("gamma", 3, 1.0f),
                                               required_vector("u_gain", "gain", 3),
                                               fixed("gain", 3, 1.0f)};
// The defaults leave the colour alone: no shift, scales of 1, and a hue width of 360, which turns
// the hue test off. The parameters then narrow the selection from there.
constexpr UniformSlot kSecondarySlots[] = {required("u_intensity", "scalars", 0, "intensity", 1),
                                           required("u_hue_shift", "scalars", 1, "hueShift", 0),
                                           required("u_sat_scale", "scalars", 2, "satScale", 1),
                                           required("u_lum_scale", "scalars", 3, "lumScale", 1),
                                           required("u_hue_center", "qualifier0", 0, "hueCenter", 0),
                                           required("u_hue_width", "qualifier0", 1, "hueWidth", 360),
                                           required("u_hue_softness", "qualifier0", 2, "hueSoftness", 20),
                                           required("u_range_softness", "qualifier0", 3, "rangeSoftness", 0.1f),
                                           required("u_sat_min", "qualifier1", 0, "satMin", 0),
                                           required("u_sat_max", "qualifier1", 1, "satMax", 1),
                                           required("u_lum_min", "qualifier1", 2, "lumMin", 0),
                                           required("u_lum_max", "qualifier1", 3, "lumMax", 1)};
// Uses the Basic block with another meaning: direction holds the centre of the rectangle, not a
// blur axis, and scalars hold its width, height and feather.
constexpr UniformSlot kCoreMatteSlots[] = {required("u_center_x", "direction", 0),
                                           required("u_center_y", "direction", 1), required("u_width", "scalars", 0),
                                           required("u_height", "scalars", 1), required("u_feather", "scalars", 2)};
// Every look: progress from u_progress (or u_time, else half way), the
// parameters "intensity" and "amount", and a colour that defaults to white.
constexpr UniformSlot kLookSlots[] = {{"u_progress", "progress", 0, 0, SlotPresence::Optional, 0.5f, {}, {}, "u_time"},
                                      optional("u_intensity", "scalars", 0, 1.0f, "intensity"),
                                      optional("u_amount", "scalars", 1, 0.0f, "amount"),
                                      optional("u_color_r", "color", 0, 1.0f),
                                      optional("u_color_g", "color", 1, 1.0f),
                                      optional("u_color_b", "color", 2, 1.0f),
                                      fixed("color", 3, 1.0f)};

constexpr std::string_view kBlurAliases[] = {"blur"};
// Both spellings are listed because find_effect_alias compares the text exactly and does not
// exchange underscores and hyphens.
constexpr std::string_view kColorWheelsAliases[] = {"color-wheels", "color_wheels"};
constexpr std::string_view kSecondaryAliases[] = {"secondary_color"};

// --- Rows --------------------------------------------------------------------

constexpr EffectRow basic(std::string_view id, std::span<const UniformSlot> slots, GlslBody glsl) {
  // Only stores glsl; the text is built when effect_fragment_body calls it. That is why the rows
  // can be compile-time constants although their shaders are assembled from std::string.
  return {id, EffectRole::Catalogued, UniformLayout::Basic, slots, glsl, EffectBuilder::Slots, {}};
}
// An overload of the text builder look above, told apart by its two arguments. All looks share one
// slot list and one layout, so they differ in id and GLSL only.
constexpr EffectRow look(std::string_view id, GlslBody glsl) {
  return {id, EffectRole::Catalogued, UniformLayout::Look, kLookSlots, glsl, EffectBuilder::Slots, {}};
}

// The order matters: grading rows come first, then looks, then internal rows, and rows_are_sound
// stops the build otherwise. Within a group the order is the one effect_ids() reports. kByName and
// kAliases hold indices into this array and are computed from it, so inserting a row needs no
// other edit here.
constexpr EffectRow kRows[] = {
    {"gaussian-blur", EffectRole::Catalogued, UniformLayout::Basic, kGaussianBlurSlots, gaussian_blur_body,
     EffectBuilder::GaussianBlur, kBlurAliases},
    basic("brightness", kBrightnessSlots, [] { return basic_body("brightness"); }),
    basic("contrast", kContrastSlots, [] { return basic_body("contrast"); }),
    basic("saturation", kSaturationSlots, [] { return basic_body("saturation"); }),
    basic("grayscale", kIntensitySlots, [] { return basic_body("grayscale"); }),
    basic("sepia", kIntensitySlots, [] { return basic_body("sepia"); }),
    basic("invert", kIntensitySlots, [] { return basic_body("invert"); }),
    basic("hue-rotate", kHueRotateSlots, [] { return basic_body("hue-rotate"); }),
    basic("vignette", kVignetteSlots, [] { return basic_body("vignette"); }),
    basic("pixelate", kPixelateSlots, [] { return basic_body("pixelate"); }),
    basic("sharpen", kStrengthSlots, [] { return basic_body("sharpen"); }),
    basic("noise", kNoiseSlots, [] { return basic_body("noise"); }),
    basic("chromatic-aberration", kChromaticAberrationSlots, [] { return basic_body("chromatic-aberration"); }),
    basic("glow", kGlowSlots, [] { return basic_body("glow"); }),
    basic("edge-detect", kStrengthSlots, [] { return basic_body("edge-detect"); }),
    basic("emboss", kIntensitySlots, [] { return basic_body("emboss"); }),
    basic("posterize", kPosterizeSlots, [] { return basic_body("posterize"); }),
    basic("glitch", kGlitchSlots, [] { return basic_body("glitch"); }),
    basic("kaleidoscope", kKaleidoscopeSlots, [] { return basic_body("kaleidoscope"); }),
    basic("mirror", kIntensitySlots, [] { return basic_body("mirror"); }),
    basic("scanlines", kScanlinesSlots, [] { return basic_body("scanlines"); }),
    basic("color-temperature", kColorTemperatureSlots, [] { return basic_body("color-temperature"); }),
    basic("duotone", kIntensitySlots, [] { return basic_body("duotone"); }),
    basic("exposure", kExposureSlots, [] { return basic_body("exposure"); }),
    basic("highlights-shadows", kHighlightsShadowsSlots, [] { return basic_body("highlights-shadows"); }),
    basic("vibrance", kVibranceSlots, [] { return basic_body("vibrance"); }),
    basic("clarity", kClaritySlots, [] { return basic_body("clarity"); }),
    basic("levels", kLevelsSlots, [] { return basic_body("levels"); }),
    basic("dehaze", kDehazeSlots, [] { return basic_body("dehaze"); }),
    {"curves-rgb",
     EffectRole::ResolveOnly,
     UniformLayout::Curve,
     kCurveSlots,
     curves_rgb_body,
     EffectBuilder::RgbCurves,
     {}},
    {"lift-gamma-gain", EffectRole::ResolveOnly, UniformLayout::LiftGammaGain, kLiftGammaGainSlots,
     lift_gamma_gain_body, EffectBuilder::LiftGammaGain, kColorWheelsAliases},
    {"hsl-secondary", EffectRole::ResolveOnly, UniformLayout::Secondary, kSecondarySlots, hsl_secondary_body,
     EffectBuilder::Slots, kSecondaryAliases},
    {"hue-curves",
     EffectRole::ResolveOnly,
     UniformLayout::Curve,
     kCurveSlots,
     hue_curves_body,
     EffectBuilder::HueCurves,
     {}},
    look("3d-zoom", wave),
    look("anime-style", bands),
    look("astral-ii", bands),
    look("auto-fill", [] { return box_blur(0.0064); }),
    look("auto-velocity", wave),
    look("background-blur", [] { return box_blur(0.032); }),
    look("bad-tv", tv),
    look("beauty-glow", chroma_edge),
    look("blue-particles", sparks),
    look("blur-2", [] { return box_blur(0.02); }),
    look("blur-text", wave),
    look("body-blur", [] { return box_blur(0.0128); }),
    look("body-mask", [] { return preset("vignette", 0.7, 0.5); }),
    look("body-outline", chroma_edge),
    look("body-soft-glow", [] { return preset("glow", 0.4); }),
    look("body-stroke", [] { return preset("edge-detect", 0.7); }),
    look("bokeh", [] { return bokeh_dots(0.9); }),
    look("boom", bolt_sweep),
    look("bounce-glyphs", wave),
    look("butterfly", [] { return tinted_grain(0.6, 80.0, 0.8, 1.0, 0.6, 0.3); }),
    look("camera-flash", [] { return flat_tint(1.5); }),
    look("camera-shake", [] { return jitter(0.8); }),
    look("camera-shake-fx", wave),
    look("cat-filter", [] { return preset("posterize", 6.0); }),
    look("cheek-blush", progress_fade),
    look("chrome-blur-2", wave),
    look("cinematic-grade", colour_grade),
    look("clone", radial_wave),
    look("closing-blur", [] { return box_blur(0.028); }),
    look("closing-dark", [] { return preset("vignette", 1.0, 0.5); }),
    look("closing-fade-dark", [] { return preset("vignette", 0.8, 0.5); }),
    look("closing-vignette", [] { return preset("vignette", 0.9, 0.5); }),
    look("clouds", [] { return grain(0.7, 60.0, 0.15); }),
    look("club-disco-laser", [] { return laser(1.1); }),
    look("club-lights", [] { return led(1.0); }),
    look("color-correction", [] { return preset("saturation", 1.3); }),
    look("color-flicker", [] { return preset("glitch", 0.55, 0.5); }),
    look("color-match", [] { return preset("color-temperature", 0.3, 0.0); }),
    look("color-split", [] { return preset("chromatic-aberration", 0.75); }),
    look("color-wheel", [] { return preset("hue-rotate", 90.0); }),
    look("colorless", [] { return preset("grayscale", 1.0); }),
    look("comic-style", chroma_edge),
    look("confetti", [] { return tinted_grain(1.0, 80.0, 0.2, 0.4, 1.0, 0.35); }),
    look("cool-filter", [] { return preset("grayscale", 0.3); }),
    look("crt", crt),
    look("cyberpunk", chroma_edge),
    look("dark-bw", [] { return preset("grayscale", 1.0); }),
    look("disco", [] { return disco(1.0); }),
    look("double-exposure", [] { return double_exposure(0.75); }),
    look("dream-blur", wave),
    look("dust", [] { return grain(0.7, 80.0, 0.2); }),
    look("dynamic-shadows", [] { return preset("vignette", 0.75, 0.5); }),
    look("dynamic-zoom", wave),
    look("edge-blur", wave),
    look("elastic-bounce", progress_fade),
    look("electric-ripple", bolt_sweep),
    look("energy", [] { return bolt(1.0); }),
    look("energy-burst", [] { return burst(1.1); }),
    look("explosion", [] { return burst(1.0); }),
    look("expression", [] { return swirl(0.5); }),
    look("eye-enlarge", radial_wave),
    look("face-slim", radial_wave),
    look("face-swap", radial_wave),
    look("fade-in-text", progress_fade),
    look("fade-out-text", progress_fade),
    look("film-grain", [] { return fine_grain(0.7); }),
    look("film-look", [] { return fine_grain(0.5); }),
    look("film-noise", [] { return preset("noise", 0.5, 0.0); }),
    look("filter-hits", [] { return preset("glow", 0.45); }),
    look("filter-life", [] { return preset("vibrance", 0.5); }),
    look("fire", [] { return tinted_grain(0.95, 40.0, 1.0, 0.5, 0.1, 0.4); }),
    look("fire-particles", sparks),
    look("flashback", [] { return warm_speckle(0.7); }),
    look("flicker", [] { return flat_tint(0.6); }),
    look("flip-text", progress_fade),
    look("fluid-shock", [] { return swirl(1.2); }),
    look("fog", [] { return haze(0.8); }),
    look("fog-particles", [] { return fog_speckle(0.75); }),
    look("food-filter", [] { return preset("saturation", 1.3); }),
    look("food-warm", colour_grade),
    look("funny-face", radial_wave),
    look("galaxy-blur", wave),
    look("gesture-particles", [] { return tinted_grain(0.8, 80.0, 0.8, 1.0, 0.6, 0.3); }),
    look("glitch-text", identity),
    look("glitter", [] { return glitter(1.0); }),
    look("glitter-rain", [] { return glitter(1.1); }),
    look("glow-2", [] { return preset("glow", 1.0); }),
    look("glow-filters", [] { return preset("glow", 0.55); }),
    look("glow-pulse", progress_fade),
    look("glowing-lines", [] { return diagonal_lines(0.9); }),
    look("glowing-particles", sparks),
    look("god-rays", [] { return rays(1.1); }),
    look("hallucination", bands),
    look("hazy", [] { return box_blur(0.012); }),
    look("heatwave", wave),
    look("highlight-sweep", progress_fade),
    look("hologram", bands),
    look("jawline", progress_fade),
    look("jitter", [] { return line_jitter(0.7); }),
    look("karaoke-fill", chroma_edge),
    look("landscape-filter", [] { return preset("vibrance", 0.6); }),
    look("landscape-vivid", colour_grade),
    look("laser", [] { return laser(0.9); }),
    look("leakage", tv),
    look("leakage-fog", tv),
    look("led", [] { return led(0.85); }),
    look("lens-flare", [] { return rays(1.0); }),
    look("light-leak", [] { return brighten(0.9); }),
    look("lightning", [] { return bolt(1.1); }),
    look("lip-color", progress_fade),
    look("liquid-flip", [] { return swirl(1.0); }),
    look("luminance", [] { return brighten(1.0); }),
    look("lut-3d", graded_lut),
    look("mask-reveal-text", progress_fade),
    look("matrix-rain", [] { return rain_streaks(0.9); }),
    look("mirror-glitch", [] { return preset("mirror", 0.6); }),
    look("mist", [] { return haze(0.75); }),
    look("mood", [] { return preset("duotone", 0.45); }),
    look("mosaic", [] { return preset("pixelate", 8.0); }),
    look("motion-blur", [] { return box_blur(0.0256); }),
    look("motion-trails", [] { return line_jitter(0.6); }),
    look("muscle", radial_wave),
    look("muscle-enhancement", [] { return mirror_blend(1.1); }),
    look("negative", [] { return preset("invert", 1.0); }),
    look("negative-graffiti-iii", [] { return preset("invert", 0.9); }),
    look("neon", [] { return flat_tint(0.75); }),
    look("neon-flash", [] { return flat_tint(1.0); }),
    look("neon-glow", [] { return flat_tint(0.85); }),
    look("neon-text", chroma_edge),
    look("night-filters", [] { return preset("vignette", 0.75, 0.5); }),
    look("night-scene", colour_grade),
    look("nightclub", [] { return noise_flicker(1.0); }),
    look("nose-slim", progress_fade),
    look("oil-paint", wave),
    look("old-footage", tv),
    look("opening-boom", [] { return flat_tint(1.2); }),
    look("opening-flash", [] { return flat_tint(1.0); }),
    look("opening-glitch", [] { return preset("glitch", 0.6, 0.5); }),
    look("opening-glow", [] { return preset("glow", 1.1); }),
    look("opening-shake", [] { return jitter(0.9); }),
    look("opening-strobe", [] { return strobe(1.0); }),
    look("opening-zoom", [] { return swirl(0.9); }),
    look("outline-glow", chroma_edge),
    look("outline-reveal", progress_fade),
    look("overlay-bokeh-soft", [] { return soft_bokeh(0.55); }),
    look("overlay-dust-heavy", [] { return dust_overlay(0.6, 100.0, 0.2); }),
    look("overlay-film-dust", [] { return dust_overlay(0.5, 200.0, 0.15); }),
    look("overlay-fire-embers", [] { return tinted_overlay(0.65, 1.0, 0.3, 0.1, 80.0, 0.3); }),
    look("overlay-light-rays", [] { return tinted_overlay(0.55, 0.2, 0.8, 1.0, 60.0, 0.2); }),
    look("overlay-line-grain", [] { return dust_overlay(0.4, 200.0, 0.15); }),
    look("overlay-neon-glow", [] { return neon_overlay(0.5); }),
    look("overlay-paper-texture", [] { return paper_overlay(0.45); }),
    look("overlay-smoke-wisp", [] { return tinted_overlay(0.6, 0.5, 0.5, 0.5, 50.0, 0.25); }),
    look("overlay-spark-burst", [] { return dust_overlay(0.65, 100.0, 0.2); }),
    look("particle-blur", [] { return grain(0.7, 80.0, 0.2); }),
    look("particle-blur-2", [] { return box_blur(0.0176); }),
    look("particle-effects", [] { return tinted_grain(0.9, 80.0, 0.8, 1.0, 0.6, 0.3); }),
    look("party", [] { return noise_flicker(0.9); }),
    look("photo-glow", [] { return preset("glow", 0.45); }),
    look("photo-vignette", [] { return preset("vignette", 0.55, 0.5); }),
    look("pixel-scan", [] { return preset("glitch", 0.65, 0.5); }),
    look("pop-in", progress_fade),
    look("portrait-filter", [] { return box_blur(0.0112); }),
    look("portrait-glow", [] { return preset("glow", 0.55); }),
    look("portrait-soft", colour_grade),
    look("psychedelic", bands),
    look("pulse-line", bolt_sweep),
    look("quality-filters", [] { return preset("sharpen", 0.5); }),
    look("radial-blur-2", [] { return box_blur(0.024); }),
    look("rain", [] { return rain_streaks(0.85); }),
    look("rain-heavy", [] { return rain_streaks(1.0); }),
    look("rainbow-text", progress_fade),
    look("reindeer", [] { return preset("sepia", 0.4); }),
    look("retro-film", [] { return preset("sepia", 0.75); }),
    look("retro-filters", [] { return warm_speckle(0.55); }),
    look("retro-vhs-heavy", [] { return vhs(1.1); }),
    look("rgb-split", [] { return preset("chromatic-aberration", 0.9); }),
    look("ripple", [] { return ripple(0.9); }),
    look("role", [] { return preset("sepia", 0.35); }),
    look("rotate-in", progress_fade),
    look("scale-up", progress_fade),
    look("scanlines-vhs", [] { return preset("scanlines", 0.7, 1.0); }),
    look("sci-fi-scan", [] { return preset("scanlines", 0.8, 1.0); }),
    look("selfie-effects", [] { return preset("glow", 0.5); }),
    look("shake-text", progress_fade),
    look("sketch", identity),
    look("skin-smooth", colour_grade),
    look("slide-down-text", progress_fade),
    look("slide-up-text", progress_fade),
    look("slit-lighting", [] { return diagonal_lines(1.0); }),
    look("slit-lightning", bolt_sweep),
    look("smoke", [] { return grey_grain(0.85); }),
    look("smoke-particles", sparks),
    look("smooth-slow-mo", [] { return box_blur(0.0096); }),
    look("snow", [] { return snow(0.8); }),
    look("snow-blizzard", [] { return snow(1.0); }),
    look("snow-particles", [] { return snow(1.0); }),
    look("sparkle", [] { return sparkle(1.0); }),
    look("sparkle-burst", [] { return sparkle(1.3); }),
    look("split-chars", progress_fade),
    look("split-clone-mirror", [] { return mirror_blend(1.0); }),
    look("split-screen", split_screen),
    look("spot-blur", wave),
    look("spotlight", [] { return spotlight(1.0); }),
    look("stagger-fade", progress_fade),
    look("star", [] { return sparkle(1.2); }),
    look("superpowers", bolt_sweep),
    look("teeth-whiten", colour_grade),
    look("text-glow", [] { return preset("glow", 0.65); }),
    look("text-neon", [] { return flat_tint(0.55); }),
    look("thunder", [] { return night_speckle(1.0); }),
    look("thunderbolt", bolt_sweep),
    look("thunderbolt-2", bolt_sweep),
    look("thunderbolt-intense", [] { return lightning_grid(1.6); }),
    look("trippy", [] { return trippy(1.1); }),
    look("tv-noise", tv),
    look("type-on-cursor", progress_fade),
    look("typewriter", chroma_edge),
    look("vantor-blur-soft", [] { return box_blur(0.0144); }),
    look("vantor-camera-shake", [] { return jitter(0.85); }),
    look("vantor-dark", [] { return preset("vignette", 0.85, 0.5); }),
    look("vantor-dreamy-glow", [] { return brighten(1.0); }),
    look("vantor-flash", [] { return flat_tint(1.3); }),
    look("vantor-strobe", [] { return strobe(1.0); }),
    look("vertical-blur", [] { return box_blur(0.0208); }),
    look("vhs", tv),
    look("warm-filter", [] { return preset("sepia", 0.35); }),
    look("warp", [] { return swirl(0.8); }),
    look("water-ripple", [] { return ripple(1.0); }),
    look("watercolor", wave),
    look("wave", [] { return ripple(0.75); }),
    look("wave-text", wave),
    look("zoom-blur", [] { return box_blur(0.0304); }),
    // Draws a rectangle of full coverage over its input; no effect type names it.
    {"core-matte",
     EffectRole::Internal,
     UniformLayout::Basic,
     kCoreMatteSlots,
     core_matte_body,
     EffectBuilder::Slots,
     {}},
};

// Runs at compile time, since the results serve as array sizes below.
template <typename Pred>
constexpr std::size_t count_rows(Pred pred) {
  return static_cast<std::size_t>(std::count_if(std::begin(kRows), std::end(kRows), pred));
}
constexpr bool is_internal(const EffectRow& r) { return r.role == EffectRole::Internal; }
// Decided by the layout and not by the role, so rows such as gaussian-blur and the resolve-only
// curves count alike.
constexpr bool is_grading(const EffectRow& r) { return !is_internal(r) && r.layout != UniformLayout::Look; }

// Checks at compile time what the functions below take for granted, so a bad row breaks the build
// and not a render.
constexpr bool rows_are_sound() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const EffectRow& r = kRows[i];
    // effect_fragment_body calls this pointer without testing it.
    if (r.glsl == nullptr) return false;
    // The looks all take kLookSlots (checked once below).
    if (r.layout != UniformLayout::Look && !slots_fit(block_of(r.layout), r.slots)) return false;
    // A slot with a length takes a whole vector, and such a slot has to be Required.
    for (const UniformSlot& slot : r.slots) {
      if (slot.length > 0 && slot.presence != SlotPresence::Required) return false;
    }
  }
  // Grading rows first, then looks, then internal rows.
  std::size_t i = 0;
  // Each loop consumes one group, and i reaches n only when nothing is out of place. A look placed
  // after core-matte, for example, would stop the last loop one or more rows early.
  const std::size_t n = std::size(kRows);
  while (i < n && is_grading(kRows[i])) ++i;
  while (i < n && !is_internal(kRows[i]) && kRows[i].layout == UniformLayout::Look) ++i;
  while (i < n && is_internal(kRows[i])) ++i;
  return i == n;
}
static_assert(rows_are_sound());
// One check covers all the looks because they share this list, which spares the compiler from
// repeating it for each row.
static_assert(slots_fit(kLookBlock, kLookSlots));

constexpr std::size_t kIdCount = count_rows([](const EffectRow& r) { return !is_internal(r); });
constexpr std::size_t kGradingCount = count_rows(is_grading);

// Leaves out internal rows and keeps the table order, so the first kGradingCount entries are the
// grading ids. grading_effect_ids() depends on this.
constexpr auto kIds = [] {
  std::array<std::string_view, kIdCount> ids{};
  std::size_t i = 0;
  for (const EffectRow& r : kRows) {
    if (!is_internal(r)) ids[i++] = r.id;
  }
  return ids;
}();

// Row indices in byte order of id, for lookup.
constexpr auto kByName = [] {
  // Sorts 16-bit indices rather than the rows, which keeps the public order of kRows intact. The
  // table must stay within 65536 rows for the cast to hold.
  std::array<std::uint16_t, std::size(kRows)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) { return kRows[a].id < kRows[b].id; });
  return order;
}();
// Equal ids are neighbours after the sort, so comparing adjacent pairs finds any duplicate.
// Without this check a lookup would return one of the two rows and hide the other.
static_assert(std::adjacent_find(kByName.begin(), kByName.end(),
                                 [](std::uint16_t a, std::uint16_t b) { return kRows[a].id == kRows[b].id; }) ==
                  kByName.end(),
              "two rows with one id");

// Every alias with its row, in byte order of the alias; an alias that is an id,
// or names two rows, fails to compile.
struct Alias {
  std::string_view text;
  // Index into kRows, not into the sorted kByName.
  std::uint16_t row;
};
// Counted in a separate pass because the array in kAliases needs its size before it can be filled.
// The rows above give 1 + 2 + 1 = 4.
constexpr std::size_t kAliasCount = [] {
  std::size_t n = 0;
  for (const EffectRow& r : kRows) n += r.aliases.size();
  return n;
}();
constexpr auto kAliases = [] {
  std::array<Alias, kAliasCount> out{};
  std::size_t i = 0;
  for (std::size_t r = 0; r < std::size(kRows); ++r) {
    for (std::string_view a : kRows[r].aliases) out[i++] = {a, static_cast<std::uint16_t>(r)};
  }
  // find_effect_alias searches by halving and needs this order, and aliases_are_sound relies on it
  // to find duplicates side by side.
  std::sort(out.begin(), out.end(), [](const Alias& a, const Alias& b) { return a.text < b.text; });
  return out;
}();
// Keeps ids and aliases apart, so the order in which a caller tries the two lookups cannot change
// which row an exact text yields.
constexpr bool aliases_are_sound() {
  for (std::size_t i = 0; i < kAliases.size(); ++i) {
    if (i > 0 && kAliases[i - 1].text == kAliases[i].text) return false;
    for (const EffectRow& r : kRows) {
      if (r.id == kAliases[i].text) return false;
    }
  }
  return true;
}
static_assert(aliases_are_sound());

// The shortest and the longest id: texts outside these lengths match no row.
constexpr std::size_t kShortestId =
    std::min_element(std::begin(kRows), std::end(kRows),
                     [](const auto& a, const auto& b) { return a.id.size() < b.id.size(); }) -> id.size();
// Also the size of the buffer in match_effect_id, so it must cover the longest id that can be
// matched there.
constexpr std::size_t kLongestId =
    std::max_element(std::begin(kRows), std::end(kRows),
                     [](const auto& a, const auto& b) { return a.id.size() < b.id.size(); }) -> id.size();

}  // namespace

const UniformBlock& effect_block(UniformLayout layout) noexcept { return block_of(layout); }

// Includes the internal rows, unlike effect_ids().
std::span<const EffectRow> effect_rows() noexcept { return kRows; }

std::span<const UniformSlot> look_slots() noexcept { return kLookSlots; }

// Finds an exact id, internal rows included, and returns null when there is none. The pointer
// leads into the constant table, so it stays valid and must not be freed.
const EffectRow* find_effect_row(std::string_view id) noexcept {
  auto it = std::lower_bound(kByName.begin(), kByName.end(), id,
                             [](std::uint16_t i, std::string_view t) { return kRows[i].id < t; });
  // lower_bound gives the first id that is not less than the text, which may be a different id or
  // the end, so both cases are tested before the row is returned.
  if (it != kByName.end() && kRows[*it].id == id) return &kRows[*it];
  return nullptr;
}

// Accepts an id as written, or with underscores in place of all its hyphens: "hue_rotate" finds
// hue-rotate. A text that mixes both signs gets no second try. Internal rows are hidden, so
// "core-matte" gives null here although find_effect_row finds it. Aliases are not considered.
const EffectRow* match_effect_id(std::string_view text) noexcept {
  // Turns away empty and overlong texts before any search, and it also guarantees that the text
  // fits the buffer below.
  if (text.size() < kShortestId || text.size() > kLongestId) return nullptr;
  const EffectRow* row = find_effect_row(text);
  if (row == nullptr && text.find('_') != std::string_view::npos && text.find('-') == std::string_view::npos) {
    // A buffer on the stack avoids an allocation, which could throw inside a noexcept function.
    // The bytes after the text are not used, since the view below is given the length of the text.
    std::array<char, kLongestId> buf{};
    for (std::size_t i = 0; i < text.size(); ++i) buf[i] = text[i] == '_' ? '-' : text[i];
    row = find_effect_row(std::string_view(buf.data(), text.size()));
  }
  return row != nullptr && !is_internal(*row) ? row : nullptr;
}

// Matches the exact alias only; an id given here yields null, because no alias equals an id.
const EffectRow* find_effect_alias(std::string_view text) noexcept {
  auto it = std::lower_bound(kAliases.begin(), kAliases.end(), text,
                             [](const Alias& a, std::string_view t) { return a.text < t; });
  if (it != kAliases.end() && it->text == text) return &kRows[it->row];
  return nullptr;
}

std::span<const std::string_view> effect_ids() noexcept { return kIds; }

std::span<const std::string_view> grading_effect_ids() noexcept {
  // Correct as a plain prefix because rows_are_sound puts the grading rows first and kIds keeps
  // that order.
  return std::span<const std::string_view>(kIds).first(kGradingCount);
}

// The order of the parts is fixed by GLSL, which needs a name declared before its use: the uniform
// block, then the helpers that read it, then the row's functions and fragment_main, and last the
// main that calls it. The text is built anew on each call, and an exception from building the
// row's GLSL passes through to the caller.
std::string effect_fragment_body(const EffectRow& row) {
  return glsl_declaration(block_of(row.layout)) + kHelpers + row.glsl() +
         "\nvoid main() { frag_color = fragment_main(); }\n";
}

}  // namespace zelvane::render_passes
