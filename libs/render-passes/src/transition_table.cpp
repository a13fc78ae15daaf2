// The transition table: one row per transition id (see transition_table.h)
// and the GLSL of every row. Rows that share a look call one GLSL function and
// so share one text.
#include "zelvane/render_passes/transition_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace zelvane::render_passes {

namespace {

// --- GLSL --------------------------------------------------------------------

const char* const kTransitionHelpers = R"(
uniform highp sampler2D texture_a;
uniform highp sampler2D texture_b;
const float PI = 3.14159265358979;
vec4 A(vec2 q) { return textureLod(texture_a, q, 0.0); }
vec4 B(vec2 q) { return textureLod(texture_b, q, 0.0); }
float hash_frac(vec2 v) {
  vec3 q = fract(vec3(v.x, v.y, v.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
float hash21(vec2 v) { return fract(sin(dot(v, vec2(127.1, 311.7))) * 43758.5453); }
float hash11(float x) { return fract(sin(x * 12.9898) * 43758.5453); }
vec2 rotate_uv(vec2 uv, float a) {
  vec2 d = uv - 0.5;
  float cs = cos(a);
  float sn = sin(a);
  return vec2(cs * d.x - sn * d.y, sn * d.x + cs * d.y) + 0.5;
}
vec4 box_blur(vec2 uv, vec2 size, float radius) {
  vec4 s = vec4(0.0);
  for (int j = -3; j <= 3; ++j) {
    for (int i = -3; i <= 3; ++i) {
      vec2 o = vec2(float(i), float(j)) * radius / 3.0 / size;
      s += A(uv + o) + B(uv + o);
    }
  }
  return s / 98.0;
}
float luminance(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }
float bayer4(int x, int y) {
  // WGSL's % truncates; the index must be non-negative, so wrap explicitly.
  int xi = ((x % 4) + 4) % 4;
  int yi = ((y % 4) + 4) % 4;
  int m[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
  return float(m[yi * 4 + xi]) / 16.0;
}
float noise2(vec2 v) {
  vec2 i = floor(v);
  vec2 f = fract(v);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash21(i), b = hash21(i + vec2(1.0, 0.0));
  float c = hash21(i + vec2(0.0, 1.0)), d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float ease_out_cubic(float t) { float r = 1.0 - t; return 1.0 - r * r * r; }
float rounded_rect_sdf(vec2 q, vec2 half_size, float r) {
  return length(max(abs(q) - half_size + vec2(r), 0.0)) - r;
}
// Hermite step that also accepts edge0 > edge1 (GLSL leaves that undefined).
float sstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
bool outside01(float v) { return v < 0.0 || v > 1.0; }
float mod2f(float x, float y) { return x - floor(x / y) * y; }
vec2 mod2f(vec2 x, vec2 y) { return x - floor(x / y) * y; }
float hex_dist(vec2 d) { d = abs(d); return max(dot(d, vec2(0.86602540378, 0.5)), d.y); }
vec4 dissolve(vec4 a, vec4 b, float t) { return mix(a, b, t); }
// 0 at both ends of the progress and 1 over most of the middle: noise, light
// and jitter multiplied by it leave exactly a at p = 0 and b at p = 1.
float end_fade(float p) { return min(1.0, 10.0 * p * (1.0 - p)); }
)";

std::string wrap(const std::string& body) {
  return "vec4 fragment_main() {\n"
         "  vec2 uv = tex_coord;\n"
         "  float p = uniforms.progress;\n"
         "  float sx = uniforms.scalars.x;\n"
         "  float sy = uniforms.scalars.y;\n"
         "  vec3 rgb = uniforms.color.rgb;\n"
         "  vec2 c = uv - vec2(0.5);\n"
         "  vec2 res = uniforms.resolution;\n"
         "  " +
         body + "\n}\nvoid main() { frag_color = fragment_main(); }\n";
}

// Body helpers for the common shapes.
std::string dissolve_of(const std::string& qa, const std::string& qb, const std::string& t = "p") {
  // qa and qb are GLSL expressions pasted in as text, so they may use locals that an earlier
  // statement of the same body declared, as rotate_zoom does with q. The text is a complete return
  // statement and therefore has to come last in a body.
  return "return mix(A(" + qa + "), B(" + qb + "), " + t + ");";
}
// For bodies whose blend weight is more than p: w = 0 shows a and w = 1 shows b. It declares w, so
// statements placed before it must not use that name.
std::string weighted(const std::string& w) { return "float w = " + w + ";\n  return mix(A(uv), B(uv), w);"; }
// k is a vec3 expression and gets alpha 1. The first half runs from a to k and the second from k
// to b: p = 0.25 gives half a and half k, p = 0.5 gives k alone, p = 0.75 gives half k and half b.
std::string dip(const std::string& k) {
  return "vec4 k = vec4(" + k +
         ", 1.0);\n  if (p < 0.5) return mix(A(uv), k, 2.0 * p);\n"
         "  return mix(k, B(uv), 2.0 * p - 1.0);";
}
// Unlike dip, k is a whole vec4 and is never reached in full, because b takes over between p =
// 0.45 and 0.55 while a is still part of f. At p = 0.5 the pixel is a quarter a, a quarter k and
// half b.
std::string fade_through(const std::string& k) {
  return "vec4 f = mix(A(uv), " + k + ", p);\n  return mix(f, B(uv), smoothstep(0.45, 0.55, p));";
}
// box_blur averages 49 samples of a and 49 of b, so blurred is already an even blend of both. Its
// share w / 2 and its radius follow sin(p * PI), which brings both back to nothing at the ends.
// The outer mix has moved to b's side by p = 0.5, and the second half only sharpens b. An amount
// of 20 gives a radius of 80 pixels mid-way.
std::string blur_dissolve(const std::string& amount) {
  return "float amount = " + amount +
         ";\n"
         "  float w = sin(p * PI);\n"
         "  vec4 blurred = box_blur(uv, res, amount * 4.0 * w);\n"
         "  return mix(mix(A(uv), blurred, w / 2.0), mix(B(uv), blurred, w / 2.0), smoothstep(0.0, 0.5, p));";
}
// pa and pb say where each picture is read, and axis names the component that moves. A pixel that
// a has left shows b, and one that b has not reached shows a. The last line decides where both are
// in range: for slide-left that is just the seam uv.x = p, but for center-split it is a wide band.
std::string slide(const std::string& pa, const std::string& pb, const std::string& axis) {
  return "vec2 pa = " + pa + ";\n  vec2 pb = " + pb +
         ";\n"
         "  if (outside01(pa." +
         axis +
         ")) return B(pb);\n"
         "  if (outside01(pb." +
         axis +
         ")) return A(pa);\n"
         "  return p < 0.5 ? A(pa) : B(pb);";
}
// Draws the moving pictures of slide but leaves the choice to cond, with no range test of its own.
// cond must be true exactly where pb lies inside the frame: push-left reads b at uv.x + 1 - p,
// which stays within 1 for uv.x up to p, hence "uv.x < p".
std::string push(const std::string& pa, const std::string& pb, const std::string& cond) {
  return "vec2 pa = " + pa + ";\n  vec2 pb = " + pb + ";\n  return (" + cond + ") ? B(pb) : A(pa);";
}
// Each picture is the mean of five samples spread along x. The spread is 0.05 * b of the frame
// width, and b peaks at k when p = 0.5 and is 0 at both ends, so k = 2 smears over a tenth of the
// width mid-way and the pictures are sharp at the start and the end.
std::string whip(const std::string& intensity) {
  return "float k = " + intensity +
         ";\n"
         "  float s = p;\n"  // one frame of travel: b in place at p = 1
         "  float b = k * p * (1.0 - p) * 4.0;\n"
         "  vec4 a = vec4(0.0), bb = vec4(0.0);\n"
         "  for (int i = 0; i < 5; ++i) {\n"
         "    vec2 o = vec2((float(i) / 4.0 - 0.5) * b * 0.05, 0.0);\n"
         "    a += A(uv - vec2(s, 0.0) + o);\n"
         "    bb += B(uv + vec2(1.0 - s, 0.0) + o);\n"
         "  }\n"
         "  a /= 5.0; bb /= 5.0;\n"
         "  if (uv.x + s - 0.05 * b < 0.0) return bb;\n"
         "  if (uv.x - (1.0 - s) + 0.05 * b > 1.0) return a;\n"
         "  return p < 0.5 ? a : bb;";
}
std::string soft_wipe(const std::string& coord, const std::string& soft) {
  return "float x = " + coord + ";\n  float s = " + soft +
         ";\n"
         "  float w = s > 0.0 ? 1.0 - smoothstep(p - s / 2.0, p + s / 2.0, x) : (x < p ? 1.0 : 0.0);\n"
         "  return mix(A(uv), B(uv), w);";
}
// The factor is the square root of 2, which scales the centre-to-corner distance 0.7071 to 1, so p
// = 1 brings the hard edge exactly to the corners. Distances are taken in uv, so the circle
// appears as an ellipse on a frame that is not square.
std::string radial(const std::string& soft) {
  return "float d = length(c) * 1.414213562373095;\n  float s = " + soft +
         ";\n"
         "  float w = s > 0.0 ? 1.0 - smoothstep(p - s / 2.0, p + s / 2.0, d) : (d < p ? 1.0 : 0.0);\n"
         "  return mix(A(uv), B(uv), w);";
}
// Leaves ang as the angle around the centre, 0 in the direction c = (0, -1) and growing towards
// +x. atan returns -PI to PI, so after the quarter turn is added some values are negative. The mod
// moves those to the end of the sweep: c = (-1, -1) gives -PI / 4, which becomes 7 * PI / 4. It
// returns no colour, so the caller adds the rest of the body.
std::string clock_angle() { return "float ang = atan(c.y, c.x) + PI / 2.0;\n  ang = mod2f(ang, 2.0 * PI);\n"; }
// Dividing c by z reads a smaller part of a, which enlarges it z times about the centre. z has to
// stay above 0 over the whole progress. b stays at its natural size.
std::string zoom_a(const std::string& z) { return dissolve_of("c / (" + z + ") + 0.5", "uv"); }
// turns counts full rotations of a by p = 1, while b is dissolved in unrotated. The parentheses
// let a caller pass a sum.
std::string spin(const std::string& turns) {
  return dissolve_of("rotate_uv(uv, p * (" + turns + ") * 2.0 * PI)", "uv");
}
// a makes exactly one turn and is enlarged to 1 + k times its size by p = 1. q has to be declared
// before the dissolve, which reads it.
std::string rotate_zoom(const std::string& k) {
  return "vec2 q = rotate_uv(uv, 2.0 * PI * p);\n  " + dissolve_of("(q - 0.5) / (1.0 + p * (" + k + ")) + 0.5", "uv");
}
// Rings run outwards from the centre, freq setting how close they are and amp how far they push.
// The small constant keeps normalize away from a zero vector at the exact centre. b is pushed the
// other way by o * p. With amp 0.05 at p = 0.5, a moves by at most 0.025 of the frame and b by
// 0.0125.
std::string ripple(const std::string& amp, const std::string& freq) {
  return "float w = sin(length(c) * (" + freq + ") - 2.0 * PI * p) * (" + amp +
         ");\n"
         "  vec2 o = normalize(c + 0.0001) * w * (1.0 - p) * end_fade(p);\n  " +
         dissolve_of("uv + o", "uv - o * p");
}
// The scale s follows a quarter of a cosine, and its lower limit keeps the division finite at p =
// 1. b has taken over completely by p = 0.6, where s is still about 0.59, so a is never seen
// narrower than that.
std::string flip(const std::string& axis) {
  // The squeezed picture a leaves the frame as its scale falls to 0; what is
  // outside it shows b instead of a hole.
  return "float s = max(abs(cos(p * PI / 2.0)), 0.001);\n"
         "  vec2 q = uv;\n  q." +
         axis + " = 0.5 + c." + axis +
         " / s;\n"
         "  vec4 a = outside01(q." +
         axis +
         ") ? B(uv) : A(q);\n"
         "  return mix(a, B(uv), smoothstep(0.4, 0.6, p));";
}
// qa gives the coordinate at which a is read. The added white grows with the cube of f, so it
// stays close to the middle: 0.3 at p = 0.5 but only about 0.04 at p = 0.25. Alpha takes no part
// in the flash.
std::string squash_flash(const std::string& qa) {
  return "vec4 d = mix(A(" + qa +
         "), B(uv), smoothstep(0.3, 0.7, p));\n"
         "  float f = 1.0 - abs(2.0 * p - 1.0);\n"
         "  return vec4(d.rgb + vec3(f * f * f * 0.3), d.a);";
}
// f1 is the density of the waves across the frame, f2 their speed over the progress, and k * scale
// the largest shift of a in uv units at p = 1: 20.0 with 0.01 gives 0.2, while 1.2 with 0.02 gives
// 0.024. The shift grows with p as a fades, and b is not distorted.
std::string wobble(const std::string& k, const std::string& f1, const std::string& f2, const std::string& scale) {
  return dissolve_of("uv + vec2(sin(" + f1 + " * c.y + " + f2 + " * p), cos(" + f1 + " * c.x + " + f2 + " * p)) * (" +
                         k + ") * " + scale + " * p",
                     "uv");
}
// A dissolve that shows only a up to p = 0.3 and only b from p = 0.7, so a movement in qa can be
// seen before b covers it.
std::string eased(const std::string& qa) { return dissolve_of(qa, "uv", "smoothstep(0.3, 0.7, p)"); }
// Like eased but with a longer blend, from p = 0.2 to 0.8, and with a coordinate for b as well. An
// offset in qb is still fully visible at p = 1, where b has the whole weight.
std::string glitchy(const std::string& qa, const std::string& qb = "uv") {
  return dissolve_of(qa, qb, "smoothstep(0.2, 0.8, p)");
}
// add is a vec3 expression placed directly after a plus sign, so a ternary in it has to be in
// parentheses or it would swallow the sum. It changes the colour only, and alpha is the plain mix.
std::string light(const std::string& add) {
  return "vec4 d = mix(A(uv), B(uv), p);\n  return vec4(d.rgb + " + add + ", d.a);";
}
// GLSL leaves pow undefined for a negative base, so the base is cut off at 0 first.
std::string pow_of(const std::string& base, const std::string& e) { return "pow(max(" + base + ", 0.0), " + e + ")"; }
// The three numbers are the tint of the glint. They are printed with six decimals, so 1 becomes
// 1.000000, a float literal. The share of the tint is p * (1 - p) * sx, which is at most a quarter
// of sx, at p = 0.5.
std::string overlay(double r, double g, double b) {
  // The glint L peaks mid-way and is gone at both ends, so the overlay
  // starts on a and ends on b.
  return fmt::format("vec3 T = vec3({:.6f}, {:.6f}, {:.6f});", r, g, b) +
         "\n  vec4 L = vec4(T * p * sx, 0.0);\n  return mix(A(uv), B(uv), p) + L * (1.0 - p);";
}

// A soft edge of width 0.
constexpr const char* kHardEdge = "0.0";

// Bodies that several rows share.
std::string cross_dissolve_body() { return dissolve_of("uv", "uv"); }
// Uses fade_through, so the frame darkens but does not turn fully black. The dip and fade-to-black
// rows are the ones that do.
std::string black_fade_body() { return fade_through("vec4(0.0, 0.0, 0.0, 1.0)"); }
std::string flash_white_body() { return fade_through("vec4(1.0)"); }
// Each picture travels only half a frame, so over much of the width both coordinates are in range.
// At p = 0.5, b holds the quarter uv.x < 0.25, a holds uv.x > 0.75, and the last line of slide
// gives the middle to one picture at once. At p = 1 that line gives b the right half too.
std::string center_split_body() { return slide("uv - vec2(p / 2.0, 0.0)", "uv + vec2((1.0 - p) / 2.0, 0.0)", "x"); }
std::string fast_motion_transition_body() { return whip("2.0"); }
// The radius grows to 0.75, a little more than the 0.7071 from centre to corner. With exactly the
// corner distance, the strict comparison would leave the corners on a at p = 1.
std::string circle_mask_body() { return "return distance(uv, vec2(0.5)) < 0.75 * p ? B(uv) : A(uv);"; }
// q runs from -0.05 to 1.05 so that the edge, 0.05 wide on each side, lies outside the frame at
// both ends. At p = 0 it ends at uv.x = 0 and at p = 1 it starts at uv.x = 1.
std::string brush_reveal_body() {
  return "float q = p * 1.1 - 0.05;\n  " + weighted("1.0 - smoothstep(q - 0.05, q + 0.05, uv.x)");
}
// sx selects both axis and direction: a size below 0.5 means the wipe follows uv.y, otherwise
// uv.x, and a positive value starts at coordinate 0, while 0 or a negative one starts at 1. So 1
// sweeps up from uv.x = 0, -1 sweeps back from uv.x = 1, and 0 sweeps back from uv.y = 1.
std::string blinds_h_body() {
  return "float axis = sx;\n  float x = abs(axis) < 0.5 ? uv.y : uv.x;\n"
         "  bool b = axis > 0.0 ? x <= p : x >= 1.0 - p;\n  return b ? B(uv) : A(uv);";
}
// b comes in from the two edges in uv.y and meets in the middle. At p = 0.5 it covers the outer
// quarter on each side.
std::string barn_door_body() { return "return abs(c.y) >= 0.5 - p / 2.0 ? B(uv) : A(uv);"; }
// The same closing movement as barn_door_body, along uv.x.
std::string split_body() { return "return abs(c.x) >= 0.5 - p / 2.0 ? B(uv) : A(uv);"; }
// The edges are given in falling order so that w is 1 inside the circle and 0 outside, which is
// why this needs sstep and not smoothstep. The corners, 0.7071 from the centre, are fully b once
// 1.1 * p - 0.15 passes that value, at about p = 0.78.
std::string seamless_cut_body() { return weighted("sstep(1.1 * p, 1.1 * p - 0.15, length(c))"); }
// a is squeezed along x by the same cosine as in flip, with the same lower limit against a
// division by zero, but here what lies outside a is read from a as well and not replaced by b.
std::string music_sync_body() {
  return squash_flash("vec2(0.5 + c.x / max(abs(cos(p * PI / 2.0)), 0.001), 0.5 + c.y)");
}
// Multiplying c by more than 1 reads a wider area, so a shrinks, to about 83 percent of its size
// at p = 1.
std::string reels_transition_body() { return squash_flash("0.5 + c * (1.0 + 0.2 * p)"); }
// Both pictures are read at the centres of an n by n grid that gets coarser, from 8 cells across
// to 2. At p = 0.5, n is 5 and uv.x = 0.35 is read at 0.3. end_fade brings the coordinate back to
// uv at the ends, so the pictures are whole there.
std::string color_split_body() {
  return "float n = mix(8.0, 2.0, p);\n  " + dissolve_of("mix(uv, (floor(uv * n) + 0.5) / n, end_fade(p))", "uv");
}
std::string cube_3d_body() {
  return dissolve_of("uv + vec2((p - 0.5) * sx, 0.0)", "uv - vec2((p - 0.5) * sx, 0.0)", "smoothstep(0.2, 0.8, p)");
}
std::string bounce_in_body() {
  return "float z = 1.0 + sx * p;\n  " + dissolve_of("c / z + 0.5", "c * (2.0 - z) + 0.5");
}
// a turns by half a rotation times sx over the whole progress. At sx = 0 this is a plain dissolve.
std::string elastic_body() { return dissolve_of("rotate_uv(uv, p * 3.14159 * sx)", "uv"); }
// An sx of size below 0.5 moves the pictures along y, any other along x, and the sign gives the
// direction. b is shifted by p * (1 - p) * sx, which is 0 at both ends and a quarter of sx
// mid-way.
std::string camera_pan_body() {
  return "float d = sx;\n  vec2 o = abs(d) < 0.5 ? vec2(0.0, -d * (1.0 - p)) : vec2(-d * (1.0 - p), 0.0);\n  " +
         dissolve_of("uv + o", "uv - o * p");
}
// a and b start with their unshifted sample and the loop adds four more, hence the division by 5.
// The samples lie on a slanted line, forwards for a and backwards for b. At sx = 0 all five
// coincide and the result is a plain dissolve.
std::string blur_transition_body() {
  return "float r = sx * 0.003;\n  vec4 a = A(uv), b = B(uv);\n"
         "  for (int i = 0; i < 4; ++i) {\n    vec2 o = vec2(r * float(i), r * float(i + 1));\n"
         "    a += A(uv + o);\n    b += B(uv - o);\n  }\n  return mix(a / 5.0, b / 5.0, p);";
}
// rc is c after a rotation that completes one turn at p = 1. Since uv is c + 0.5, the expression
// uv + rc - c is just 0.5 + rc: a spins about the centre, and b is eased in unmoved.
std::string zoom_slide_body() {
  return "float a = 6.28318 * p;\n  vec2 rc = vec2(cos(a) * c.x - sin(a) * c.y, sin(a) * c.x + cos(a) * c.y);\n  " +
         eased("uv + rc - c");
}
// Shifts the picture sideways by a sine of uv.y, about 13 waves over the height, by at most 0.02 *
// sx of the width. b is shifted the other way, in proportion to p.
std::string bad_signal_body() {
  return "float g = sin(80.0 * uv.y + 40.0 * p) * sx * 0.02;\n  " +
         dissolve_of("uv + vec2(g, 0.0)", "uv - vec2(g * p, 0.0)");
}
// The second term alone is a complete dissolve: 0 at t = 0, 0.375 at t = 0.5, 1 at t = 1. The
// pulse adds t during half of each beat, and sx sets the number of beats at four per unit. The
// clamp is needed because the sum can pass 1: at t = 0.9 it is 0.855 + 0.9.
std::string beat_sync_dissolve_body() {
  return "float t = smoothstep(0.0, 1.0, p);\n  float pulse = step(0.5, fract(4.0 * t * sx));\n"
         "  return mix(A(uv), B(uv), clamp(t * pulse + t / 2.0 * (1.0 + t), 0.0, 1.0));";
}
std::string snow_overlay_body() { return overlay(1, 1, 1); }
// The grain is fixed to the frame, as its hash does not depend on p. It grows with p, adds at most
// 0.125 to each channel, and end_fade takes it away again just before the end.
std::string cloud_body() { return light("vec3(0.5) * hash21(50.0 * uv) * 0.25 * p * end_fade(p)"); }
// The sine serves as the fade here, so this grain needs no end_fade. It is strongest, at most
// 0.15, at p = 0.5.
std::string film_overlay_body() { return light("vec3(hash21(200.0 * uv) * 0.15 * sin(3.14159 * p))"); }
// floor gives every cell of a 30 by 30 grid one value, so this is a patchwork and not pixel grain.
// The factor 1 - p makes it strongest early in the transition.
std::string paper_overlay_body() {
  return light("vec3(0.9, 0.85, 0.7) * hash21(floor(30.0 * uv)) * 0.2 * (1.0 - p) * end_fade(p)");
}
// p is part of the hash input, so the grain changes from one progress value to the next, unlike in
// cloud_body.
std::string particle_overlay_body() { return light("vec3(hash21(100.0 * uv + p) * 0.2) * end_fade(p)"); }

// --- Slots -------------------------------------------------------------------
// The progress comes first in every row; scalars.x and .y and the colour are
// what the row's GLSL reads as sx, sy and rgb. Every slot is optional: an
// absent or ill-typed uniform takes its default ("u_direction" 0).

constexpr UniformSlot kProgress = optional("u_progress", "progress", 0, 0.5f);
// Rows with these slots bind nothing to sx, sy or rgb. A missing progress is taken as 0.5, the
// middle of the transition, and not as its start.
constexpr UniformSlot kProgressSlots[] = {kProgress};
// A softness of 0 selects the hard-edge branch in the bodies, so that is what a caller gets who
// sets nothing.
constexpr UniformSlot kSoftnessSlots[] = {kProgress, optional("u_softness", "scalars", 0, 0)};
// The direction is compared with 0.5 in the row: above it the wipe follows uv.y, otherwise uv.x.
constexpr UniformSlot kGradientWipeSlots[] = {kProgress, optional("u_softness", "scalars", 0, 0),
                                              optional("u_direction", "scalars", 1, 0)};
// The softness sits in sy here, because the angle takes sx. In the other wipe rows softness is sx,
// so a body cannot be moved between them unchanged.
constexpr UniformSlot kWedgeWipeSlots[] = {kProgress, optional("u_angle", "scalars", 0, 90),
                                           optional("u_softness", "scalars", 1, 0)};
// Shared by the zooms, whip and rotate, where sx is an enlargement or a blur strength. The swing
// and glitch slots below differ from it only in their default.
constexpr UniformSlot kZoomSlots[] = {kProgress, optional("u_intensity", "scalars", 0, 2)};
constexpr UniformSlot kSwingSlots[] = {kProgress, optional("u_intensity", "scalars", 0, 1)};
constexpr UniformSlot kGlitchTransitionSlots[] = {kProgress, optional("u_intensity", "scalars", 0, 0.5f)};
// The default colour is white. The colour's fourth component has no uniform and is fixed at 1, and
// the bodies read only rgb.
constexpr UniformSlot kFlashSlots[] = {kProgress,
                                       optional("u_intensity", "scalars", 0, 1),
                                       optional("u_color_r", "color", 0, 1),
                                       optional("u_color_g", "color", 1, 1),
                                       optional("u_color_b", "color", 2, 1),
                                       fixed("color", 3, 1.0f)};
// The same layout as kFlashSlots with an orange default. paint-splatter uses it too, for the
// intensity in sx.
constexpr UniformSlot kWarmLightSlots[] = {kProgress,
                                           optional("u_intensity", "scalars", 0, 1),
                                           optional("u_color_r", "color", 0, 1),
                                           optional("u_color_g", "color", 1, 0.7f),
                                           optional("u_color_b", "color", 2, 0.3f),
                                           fixed("color", 3, 1.0f)};
// Has no scalars, as dip needs only rgb. Black is the default, so without a colour the row gives
// the same picture as dip-to-black.
constexpr UniformSlot kDipToColorSlots[] = {kProgress, optional("u_color_r", "color", 0, 0),
                                            optional("u_color_g", "color", 1, 0), optional("u_color_b", "color", 2, 0),
                                            fixed("color", 3, 1.0f)};
// sx is how much larger than natural size b starts, 0.12 meaning 1.12 times, and sy is the part of
// the progress over which slow-zoom-in brings b in.
constexpr UniformSlot kSlowZoomInSlots[] = {kProgress, optional("u_max_zoom", "scalars", 0, 0.12f),
                                            optional("u_fade_out_frac", "scalars", 1, 0.05f)};
// The number of cells along each axis. The rows using it divide uv evenly, so cells have the
// proportions of the frame and are not square on a wide one.
constexpr UniformSlot kGridSlots[] = {kProgress, optional("u_grid_size", "scalars", 0, 4)};
// Direction 0 places the stripes along uv.y and 1 along uv.x. kVenetianBlindsSlots has the same
// uniform with the opposite meaning.
constexpr UniformSlot kStripesSlots[] = {kProgress, optional("u_stripe_count", "scalars", 0, 8),
                                         optional("u_direction", "scalars", 1, 0)};
// Direction 0 divides uv.x into blinds and 1 divides uv.y, the reverse of the stripes row.
constexpr UniformSlot kVenetianBlindsSlots[] = {kProgress, optional("u_blind_count", "scalars", 0, 8),
                                                optional("u_direction", "scalars", 1, 0)};
constexpr UniformSlot kBandSlots[] = {kProgress, optional("u_band_count", "scalars", 0, 6)};
constexpr UniformSlot kSpinSlots[] = {kProgress, optional("u_rotations", "scalars", 0, 1)};
// This amount is multiplied by 4 in blur_dissolve, so 20 means a radius of up to 80 pixels.
constexpr UniformSlot kBlurDissolveSlots[] = {kProgress, optional("u_blur_amount", "scalars", 0, 20)};
// The largest cell is one pixel more than this value, 41 by default, and is reached at p = 0.5.
constexpr UniformSlot kPixelateTransitionSlots[] = {kProgress, optional("u_max_pixel_size", "scalars", 0, 40)};
constexpr UniformSlot kRippleSlots[] = {kProgress, optional("u_amplitude", "scalars", 0, 0.05f),
                                        optional("u_frequency", "scalars", 1, 20)};
constexpr UniformSlot kHoneycombSlots[] = {kProgress, optional("u_size", "scalars", 0, 0.15f)};
constexpr UniformSlot kFilmDissolveSlots[] = {kProgress, optional("u_grain", "scalars", 0, 0.5f)};

constexpr std::string_view kBlurDissolveAliases[] = {"blur_dissolve"};
// Texts are compared byte by byte, so spellings that differ only in a capital letter each need an
// entry.
constexpr std::string_view kCrossDissolveAliases[] = {"crossFade", "cross_fade", "crossfade"};
// dip_to_black leads to the fade-to-black row, whose GLSL keeps the alpha of the pictures. The id
// dip-to-black is a separate row built on dip, which goes through alpha 1, so the two spellings
// are not interchangeable.
constexpr std::string_view kFadeToBlackAliases[] = {"dip_to_black", "fade_to_black"};
// As with black, dip_to_white selects fade-to-white and not the dip-to-white row.
constexpr std::string_view kFadeToWhiteAliases[] = {"dip_to_white", "fade_to_white"};
constexpr std::string_view kGlitchTransitionAliases[] = {"glitch"};
constexpr std::string_view kPixelateTransitionAliases[] = {"pixelate"};
constexpr std::string_view kSlideDownAliases[] = {"slide_down"};
constexpr std::string_view kSlideLeftAliases[] = {"slide_left"};
constexpr std::string_view kSlideRightAliases[] = {"slide_right"};
constexpr std::string_view kSlideUpAliases[] = {"slide_up"};
constexpr std::string_view kWipeDownAliases[] = {"wipe_down"};
constexpr std::string_view kWipeLeftAliases[] = {"wipe_left"};
constexpr std::string_view kWipeRightAliases[] = {"wipe_right"};
constexpr std::string_view kWipeUpAliases[] = {"wipe_up"};

// --- Rows --------------------------------------------------------------------

constexpr TransitionRow kTransitionRows[] = {
    // Dissolves and fades
    {"cross-dissolve", kProgressSlots, cross_dissolve_body, kCrossDissolveAliases},
    {"dissolve", kProgressSlots, cross_dissolve_body},
    {"fade", kProgressSlots, cross_dissolve_body},
    {"jump-cut", kProgressSlots, cross_dissolve_body},
    {"match-cut", kProgressSlots, cross_dissolve_body},
    {"photo-transition", kProgressSlots, cross_dissolve_body},
    {"fade-in", kProgressSlots, cross_dissolve_body},
    {"fade-out", kProgressSlots, cross_dissolve_body},
    {"cut", kProgressSlots, []() -> std::string { return "return B(uv);"; }},
    {"fade-to-black", kProgressSlots,
     []() -> std::string {
       // Scales the colour and leaves alpha as it is, so transparent parts stay transparent at the
       // dark point. At p = 0.25 a has half its brightness, at p = 0.5 the colour is 0, and at p =
       // 0.75 b is at half.
       return "if (p < 0.5) return vec4(A(uv).rgb * (1.0 - 2.0 * p), A(uv).a);\n  return vec4(B(uv).rgb * (2.0 * p - 1.0), B(uv).a);";
     },
     kFadeToBlackAliases},
    {"fade-to-white", kProgressSlots,
     []() -> std::string {
       // Here w is the white colour and not a weight. The mixes run from w, so 1 - 2 * p is the
       // share of a and 2 * p - 1 the share of b. Alpha is mixed as well and reaches 1 at p = 0.5.
       return "vec4 w = vec4(1.0);\n  if (p < 0.5) return mix(w, A(uv), 1.0 - 2.0 * p);\n  return mix(w, B(uv), 2.0 * p - 1.0);";
     },
     kFadeToWhiteAliases},
    {"dip-to-black", kProgressSlots, [] { return dip("vec3(0.0)"); }},
    {"dip-to-white", kProgressSlots, [] { return dip("vec3(1.0)"); }},
    {"dip-to-color", kDipToColorSlots, [] { return dip("rgb"); }},
    {"black-fade", kProgressSlots, black_fade_body},
    {"flash-black", kProgressSlots, black_fade_body},
    {"flash-white", kProgressSlots, flash_white_body},
    {"white-fade", kProgressSlots, flash_white_body},
    {"white-flash", kProgressSlots, flash_white_body},
    {"additive-dissolve", kProgressSlots,
     []() -> std::string {
       // The two colour weights add up to 1, so input within 0 to 1 stays there. The min matters
       // for brighter input, which a plain mix would pass on. Alpha is not capped.
       return "return vec4(min(A(uv).rgb * (1.0 - p) + B(uv).rgb * p, 1.0), mix(A(uv).a, B(uv).a, p));";
     }},
    // Luminance-keyed: dark pixels switch first; the threshold sweeps past
    // every luminance so the dissolve starts on a and ends on b.
    {"non-additive-dissolve", kProgressSlots,
     [] {
       // The threshold runs from -0.05 to 1.05, beyond the range of l by the half width of the
       // soft edge, so w is exactly 0 at p = 0 and 1 at p = 1. At p = 0.5 the threshold is 0.5: a
       // pixel with l = 0.3 already shows b and one with 0.7 still shows a.
       return "float l = mix(luminance(A(uv)), luminance(B(uv)), p);\n  " +
              weighted("smoothstep(l - 0.05, l + 0.05, p * 1.1 - 0.05)");
     }},
    {"film-dissolve", kFilmDissolveSlots,
     [] {
       // The same keying with a wider edge and grain on the threshold. The factor 4 * p * (1 - p)
       // removes the grain at both ends, where x must be exactly -0.08 and 1.08. With sx = 0.5 the
       // grain moves the threshold by less than 0.075 at p = 0.5, and 17 * p in the hash renews it
       // as the progress changes.
       return "float l = mix(luminance(A(uv)), luminance(B(uv)), p);\n"
              "  float n = hash21(uv * res + 17.0 * p) * sx;\n"
              "  float x = p * 1.16 - 0.08 + 0.15 * n * 4.0 * p * (1.0 - p);\n  " +
              weighted("smoothstep(l - 0.08, l + 0.08, x)");
     }},
    {"dither-dissolve", kProgressSlots,
     []() -> std::string { return "ivec2 q = ivec2(uv * res);\n  return bayer4(q.x, q.y) < p ? B(uv) : A(uv);"; }},
    {"blur-dissolve", kBlurDissolveSlots, [] { return blur_dissolve("sx"); }, kBlurDissolveAliases},
    {"blur", kProgressSlots, [] { return blur_dissolve("25.0"); }},
    {"slow-motion-transition", kProgressSlots, [] { return blur_dissolve("15.0"); }},
    // Slides and pushes
    {"slide-left", kProgressSlots, [] { return slide("uv + vec2(-p, 0.0)", "uv + vec2(1.0 - p, 0.0)", "x"); },
     kSlideLeftAliases},
    {"slide-right", kProgressSlots, [] { return slide("uv + vec2(p, 0.0)", "uv - vec2(1.0 - p, 0.0)", "x"); },
     kSlideRightAliases},
    {"slide-up", kProgressSlots, [] { return slide("uv + vec2(0.0, -p)", "uv + vec2(0.0, 1.0 - p)", "y"); },
     kSlideUpAliases},
    {"slide-down", kProgressSlots, [] { return slide("uv + vec2(0.0, p)", "uv - vec2(0.0, 1.0 - p)", "y"); },
     kSlideDownAliases},
    {"push-left", kProgressSlots, [] { return push("uv + vec2(-p, 0.0)", "uv + vec2(1.0 - p, 0.0)", "uv.x < p"); }},
    {"push-right", kProgressSlots,
     [] { return push("uv + vec2(p, 0.0)", "uv - vec2(1.0 - p, 0.0)", "uv.x > 1.0 - p"); }},
    {"push-up", kProgressSlots, [] { return push("uv + vec2(0.0, -p)", "uv + vec2(0.0, 1.0 - p)", "uv.y < p"); }},
    {"push-down", kProgressSlots,
     [] { return push("uv + vec2(0.0, p)", "uv - vec2(0.0, 1.0 - p)", "uv.y > 1.0 - p"); }},
    // b's offset shrinks to 0 (rather than growing to a half frame) so b
    // stands in place at p = 1.
    {"center-split", kProgressSlots, center_split_body},
    {"split-vertical", kProgressSlots, center_split_body},
    {"whip", kZoomSlots, [] { return whip("sx"); }},
    {"fast-motion-transition", kProgressSlots, fast_motion_transition_body},
    {"whip-pan", kProgressSlots, fast_motion_transition_body},
    {"swipe", kProgressSlots,
     []() -> std::string {
       // The easing is fast at the start, so e passes 0.5 and the picture switches at about p =
       // 0.21. a moves sideways, and b then comes in on the diagonal, from half a frame away to
       // its place at p = 1.
       return "float e = ease_out_cubic(p);\n  return e < 0.5 ? A(uv - vec2(e, 0.0)) : B(uv - (1.0 - e) * vec2(1.0, 1.0));";
     }},
    {"band-slide", kBandSlots,
     []() -> std::string {
       // Each band has its own delayed offset o, by which both pictures slide as in slide. With N
       // = 6, band 0 starts at about p = 0.23 and arrives at p = 1, while band 5 starts at about
       // 0.04 and arrives near 0.81. The clamp holds a band still before its start and after its
       // arrival.
       return "float N = sx;\n  float band = floor(uv.y * N);\n  float o = clamp(1.3 * p - 0.3 * (1.0 - fract(band / N)), 0.0, 1.0);\n"
              "  vec2 pa = uv - vec2(o, 0.0);\n  vec2 pb = uv + vec2(1.0 - o, 0.0);\n"
              "  if (uv.x - o < 0.0) return B(pb);\n  if (uv.x + 1.0 - o > 1.0) return A(pa);\n"
              "  return p < 0.5 ? A(pa) : B(pb);";
     }},
    // Wipes
    {"wipe-left", kSoftnessSlots, [] { return soft_wipe("uv.x", "sx"); }, kWipeLeftAliases},
    {"wipe-right", kSoftnessSlots,
     []() -> std::string {
       // The mirror of soft_wipe, with b on the side of uv.x = 1: at p = 0.25 it covers what lies
       // beyond 0.75. As b is on the high side, the smoothstep is used without the 1 - in front.
       // Equal edges at softness 0 are avoided in the same way.
       return "float s = sx;\n  float w = s > 0.0 ? smoothstep(1.0 - p - s / 2.0, 1.0 - p + s / 2.0, uv.x) : (uv.x > 1.0 - p ? 1.0 : 0.0);\n  return mix(A(uv), B(uv), w);";
     },
     kWipeRightAliases},
    {"wipe-up", kSoftnessSlots, [] { return soft_wipe("uv.y", "sx"); }, kWipeUpAliases},
    {"wipe-down", kSoftnessSlots,
     []() -> std::string {
       // The same as wipe-right along uv.y: b comes in from uv.y = 1, while wipe-up starts at uv.y
       // = 0.
       return "float s = sx;\n  float w = s > 0.0 ? smoothstep(1.0 - p - s / 2.0, 1.0 - p + s / 2.0, uv.y) : (uv.y > 1.0 - p ? 1.0 : 0.0);\n  return mix(A(uv), B(uv), w);";
     },
     kWipeDownAliases},
    {"gradient-wipe", kGradientWipeSlots, [] { return soft_wipe("sy > 0.5 ? uv.y : uv.x", "sx"); }},
    {"linear-wipe", kProgressSlots, [] { return soft_wipe("uv.x", kHardEdge); }},
    {"radial-wipe", kSoftnessSlots, [] { return radial("sx"); }},
    {"circle-wipe", kProgressSlots, [] { return radial(kHardEdge); }},
    {"clock-wipe", kSoftnessSlots,
     [] {
       // The soft edge reaches 3 * sx radians to each side of the hand, so a softness of 0.1
       // blends over 0.6 radians, about a tenth of the circle.
       return clock_angle() +
              "  float sweep = 2.0 * PI * p;\n"
              "  float w = sx > 0.0 ? 1.0 - smoothstep(sweep - 3.0 * sx, sweep + 3.0 * sx, ang) : (ang < sweep ? 1.0 : 0.0);\n"
              "  return mix(A(uv), B(uv), w);";
     }},
    {"wedge-wipe", kWedgeWipeSlots,
     [] {
       // sx is an angle in degrees and sets how far the hand gets by p = 1: the default of 90
       // uncovers a quarter turn and 360 the whole frame. The softness comes from sy.
       return clock_angle() +
              "  float sweep = p * sx * PI / 180.0;\n"
              "  float w = sy > 0.0 ? 1.0 - smoothstep(sweep - 3.0 * sy, sweep + 3.0 * sy, ang) : (ang < sweep ? 1.0 : 0.0);\n"
              "  return mix(A(uv), B(uv), w);";
     }},
    {"venetian-blinds", kVenetianBlindsSlots,
     []() -> std::string {
       // Inside each blind b grows from its low edge. The delay depends on the blind's number k:
       // with N = 8, blind 7 starts at about p = 0.03 and blind 0 at about 0.23. Blind 0 has the
       // limit 1.3 * p - 0.3, which is 1 at p = 1, and since fract stays below 1, every blind is
       // then complete.
       return "float x = sy > 0.5 ? uv.y : uv.x;\n  float N = sx;\n  float k = floor(x * N);\n"
              "  return fract(x * N) < 1.3 * p - 0.3 * (1.0 - fract(k / N)) ? B(uv) : A(uv);";
     }},
    {"band-wipe", kBandSlots,
     []() -> std::string {
       // One wipe for each horizontal band, with the delay of the band-slide row but a spread of
       // 0.25. Band 0 is the last: it starts at p = 0.2 and its edge reaches uv.x = 1 at p = 1.
       return "float N = sx;\n  return uv.x < 1.25 * p - 0.25 * (1.0 - fract(floor(uv.y * N) / N)) ? B(uv) : A(uv);";
     }},
    {"redaction-bar-wipe", kProgressSlots,
     []() -> std::string {
       // Three rows, each led by a dark bar 0.12 wide. They start at 0, about 0.067 and about
       // 0.133 and each takes 0.8 of the progress, so the last is done at about 0.93. centre runs
       // from -0.06 to 1.06, which puts the bar just outside the frame before its start and after
       // its end.
       return "float k = floor(uv.y * 3.0);\n  float start = fract(k / 3.0) * 0.2;\n"
              "  float l = clamp((p - start) / 0.8, 0.0, 1.0);\n  float centre = l * 1.12 - 0.06;\n"
              "  if (abs(uv.x - centre) < 0.06) return vec4(0.02, 0.02, 0.02, 1.0);\n"
              "  return uv.x < centre ? B(uv) : A(uv);";
     }},
    {"circle-mask", kProgressSlots, circle_mask_body},
    {"heart-iris", kProgressSlots, circle_mask_body},
    {"hex-wipe", kProgressSlots, circle_mask_body},
    {"ink-spread", kProgressSlots, circle_mask_body},
    {"star-wipe", kProgressSlots, circle_mask_body},
    {"vignette-trans", kProgressSlots, circle_mask_body},
    // Edge sweeping left to right with b behind it (b covers all at p = 1).
    {"brush-reveal", kProgressSlots, brush_reveal_body},
    {"linear-mask", kProgressSlots, brush_reveal_body},
    {"mirror-mask", kProgressSlots, brush_reveal_body},
    {"reveal", kProgressSlots, brush_reveal_body},
    {"blinds-h", kProgressSlots, blinds_h_body},
    {"blinds-v", kProgressSlots, blinds_h_body},
    {"color-wipe", kProgressSlots, blinds_h_body},
    {"diagonal-wipe", kProgressSlots, blinds_h_body},
    {"door-open", kProgressSlots, blinds_h_body},
    {"shutter", kProgressSlots, blinds_h_body},
    {"velocity-wipe", kProgressSlots, blinds_h_body},
    {"inset-wipe", kSoftnessSlots,
     []() -> std::string {
       // The larger of the two distances is constant along a square around the centre, so b grows
       // as a centred rectangle with the frame's proportions. Its hard edge reaches the frame's
       // border at p = 1.
       return "float m = max(abs(c.x), abs(c.y));\n  float r = p / 2.0;\n"
              "  float w = sx > 0.0 ? 1.0 - smoothstep(r - sx / 2.0, r + sx / 2.0, m) : (m < r ? 1.0 : 0.0);\n"
              "  return mix(A(uv), B(uv), w);";
     }},
    {"zigzag-blocks", kGridSlots,
     []() -> std::string {
       // Each cell delays the wipe by its column plus half its row, scaled to stay below 0.4; with
       // g = 4 the largest delay is 0.3. The edge travels 1.4, so even the most delayed cell is
       // fully b at p = 1, and at p = 0 no pixel is.
       return "float g = sx;\n  float off = (floor(uv.x * g) + floor(uv.y * g) * 0.5) / (1.5 * g) * 0.4;\n"
              "  return uv.x < p * 1.4 - off ? B(uv) : A(uv);";
     }},
    // Irises and block patterns
    {"iris-circle", kSoftnessSlots,
     []() -> std::string {
       // The constant is the distance from centre to corner, so the hard edge covers the frame
       // exactly at p = 1. Unlike in radial, the softness is in plain uv units here because d is
       // not rescaled.
       return "float r = p * 0.7071067811865476;\n  float d = length(c);\n"
              "  float w = sx > 0.0 ? 1.0 - smoothstep(r - sx / 2.0, r + sx / 2.0, d) : (d < r ? 1.0 : 0.0);\n"
              "  return mix(A(uv), B(uv), w);";
     }},
    {"iris-diamond", kSoftnessSlots,
     []() -> std::string {
       return "float d = abs(c.x) + abs(c.y);\n  float r = p * 0.5;\n"
              "  float w = sx > 0.0 ? 1.0 - smoothstep(r - sx / 4.0, r + sx / 4.0, d) : (d < r ? 1.0 : 0.0);\n"
              "  return mix(A(uv), B(uv), w);";
     }},
    {"iris-square", kSoftnessSlots,
     []() -> std::string {
       // w is the product of one soft edge per axis, so b needs both coordinates inside. The edges
       // are passed in falling order to give 1 inside, which sstep allows and smoothstep does not.
       // The hard branch states the same rule with two comparisons.
       return "float r = p / 2.0;\n  float w = sx > 0.0\n"
              "      ? sstep(r + sx / 4.0, r - sx / 4.0, abs(c.x)) * sstep(r + sx / 4.0, r - sx / 4.0, abs(c.y))\n"
              "      : ((abs(c.x) < r && abs(c.y) < r) ? 1.0 : 0.0);\n  return mix(A(uv), B(uv), w);";
     }},
    {"iris-cross", kSoftnessSlots,
     []() -> std::string {
       // b shows where either coordinate is near the middle, which makes a cross. min picks the
       // coordinate further inside, and 1 - min turns that into the share of b. With a hard edge
       // the arms cover the frame once r passes 0.5, at about p = 0.71.
       return "float r = p * 0.7071067811865476;\n  float w = sx > 0.0\n"
              "      ? 1.0 - min(smoothstep(r - sx / 2.0, r + sx / 2.0, abs(c.x)), smoothstep(r - sx / 2.0, r + sx / 2.0, abs(c.y)))\n"
              "      : ((abs(c.x) < r || abs(c.y) < r) ? 1.0 : 0.0);\n  return mix(A(uv), B(uv), w);";
     }},
    {"barn-door", kProgressSlots, barn_door_body},
    {"close-door", kProgressSlots, barn_door_body},
    {"open-door", kProgressSlots, barn_door_body},
    {"split", kProgressSlots, split_body},
    {"split-horizontal", kProgressSlots, split_body},
    {"split-screen", kProgressSlots, split_body},
    {"spiral-boxes", kGridSlots,
     []() -> std::string {
       // A whole cell switches at once, as cc is its centre. Its place in the order is the average
       // of its angle and its distance from the centre, both scaled to 0 to 1. The order does not
       // exceed 1, so the factor 1.2 has every cell on b from about p = 0.83.
       return "float g = sx;\n  vec2 cc = (floor(uv * g) + 0.5) / g - 0.5;\n"
              "  float order = ((atan(cc.y, cc.x) + PI) / (2.0 * PI) + length(cc) / 0.7071067811865476) / 2.0;\n"
              "  return order < 1.2 * p ? B(uv) : A(uv);";
     }},
    {"random-blocks", kGridSlots,
     []() -> std::string { return "float r = hash21(floor(uv * sx));\n  return r < 1.1 * p ? B(uv) : A(uv);"; }},
    {"honeycomb", kHoneycombSlots,
     [] {
       // Dividing by the shorter side makes a unit equally long on both axes, so cells keep their
       // shape on a wide frame. o1 and o2 are the offsets within two rectangular grids shifted by
       // half a cell, which together make the hexagonal pattern.
       return "vec2 q = uv * res / min(res.x, res.y);\n  vec2 r = vec2(sx * 1.7320508075688772, 2.0 * sx);\n"
              "  vec2 h = r / 2.0;\n  vec2 o1 = mod2f(q, r) - h;\n  vec2 o2 = mod2f(q + h, r) - h;\n"
              "  vec2 d = length(o1) < length(o2) ? o2 : o1;\n  " +
              weighted("smoothstep(0.0, 0.05, p - hex_dist(d) / 2.0)");
     }},
    // The edges sweep past the whole noise range [0, 1): none of b at p = 0,
    // all of it at p = 1.
    {"paint-splatter", kWarmLightSlots,
     [] {
       // The lower limit of q depends on sx so that the first edge is exactly 1 at p = 0 for every
       // positive intensity. With sx = 1, q is -0.25 and the edges are 1.0 and 1.2, above all
       // noise; at p = 1, q is 1.25 and they are -0.8 and 0, so w is 1 everywhere. Adding 3 * p
       // moves the noise along as the splashes grow.
       return "float n = noise2(uv * 8.0 + 3.0 * p);\n"
              "  float q = mix(-0.25 * max(sx, 0.0), 1.25, p);\n  " +
              weighted("sstep(1.0 - 1.2 * q - 0.3 * sx, 1.0 - 0.8 * q, n)");
     }},
    {"mask-transition", kProgressSlots, [] { return weighted("sstep(1.2 * p, 1.2 * p - 0.1, length(c))"); }},
    {"seamless-cut", kProgressSlots, seamless_cut_body},
    {"smooth-reveal", kProgressSlots, seamless_cut_body},
    // b opens from the middle line outwards.
    {"split-mask", kProgressSlots, []() -> std::string { return "return 2.0 * abs(c.y) < p ? B(uv) : A(uv);"; }},
    {"stamp-impact-cut", kProgressSlots,
     []() -> std::string {
       // A dark rounded plate shrinks from 6 times its size to 1 while it fades in, and a and b
       // are exchanged at p = 0.5, when it is fully opaque. It then shrinks to nothing and fades
       // out. q has the frame height as its unit, so the plate is 1.24 by 1.24 at scale 1 whatever
       // the aspect. ma is 0 at both ends, which leaves a and b untouched there.
       return "float aspect = res.x / max(res.y, 1.0);\n  vec2 q = c * vec2(aspect, 1.0);\n"
              "  float t, scale, ma;\n"
              "  if (p < 0.5) { t = smoothstep(0.0, 1.0, p / 0.5); scale = mix(6.0, 1.0, t); ma = smoothstep(0.0, 0.45, t); }\n"
              "  else { t = smoothstep(0.0, 1.0, (p - 0.5) / 0.5); scale = mix(1.0, 0.0, t); ma = 1.0 - smoothstep(0.55, 1.0, t); }\n"
              "  float d = rounded_rect_sdf(q, vec2(0.62) * scale, 0.06 * scale);\n"
              "  float inside = 1.0 - smoothstep(0.0, 0.012, d);\n"
              "  vec4 base = p < 0.5 ? A(uv) : B(uv);\n"
              "  return mix(base, vec4(0.05, 0.05, 0.05, 1.0), clamp(inside * ma, 0.0, 1.0));";
     }},
    {"stripes", kStripesSlots,
     []() -> std::string {
       // s counts the filled stripes. With N = 8 and p = 0.5 it is 4.5: stripes 0 to 3 are full
       // and stripe 4 is half filled. The count runs to N + 1 because a stripe is full only when i
       // < s - 1, which at p = 1 has to hold for the last one, 7 < 8.
       return "float N = sx;\n  float pos = sy < 0.5 ? uv.y : uv.x;\n  float s = p * (N + 1.0);\n"
              "  float i = floor(pos * N);\n  float f = fract(pos * N);\n"
              "  bool b = i < s - 1.0 || (i < s && f < s - floor(s));\n  return b ? B(uv) : A(uv);";
     }},
    {"checker", kGridSlots,
     []() -> std::string {
       // Cells switch at once, from the centre outwards. cp passes 0.5 at p = (1 + delay) / 2, and
       // delay is at most 0.5 at a corner. With g = 4 the four middle cells have a delay of 0.125
       // and switch at p = 0.5625, and the corner cells have 0.375 and switch at 0.6875.
       return "float g = sx;\n  vec2 cell = floor(uv * g);\n  vec2 centre = (cell + 0.5) / g;\n"
              "  float dist = distance(centre, vec2(0.5)) / 0.7071067811865476;\n  float delay = dist * 0.5;\n"
              "  float cp = clamp((p - delay) / max(0.001, 1.0 - delay), 0.0, 1.0);\n"
              "  return step(0.5, cp) > 0.5 ? B(uv) : A(uv);";
     }},
    // Zooms, rotations and distortions
    {"zoom-in", kZoomSlots, [] { return zoom_a("1.0 + p * sx"); }},
    {"zoom-out", kZoomSlots, [] { return dissolve_of("uv", "c / (1.0 + (1.0 - p) * sx) + 0.5"); }},
    {"cross-zoom", kZoomSlots,
     [] { return dissolve_of("c / (1.0 + p * sx) + 0.5", "c / (1.0 + (1.0 - p) * sx) + 0.5"); }},
    {"camera-zoom", kProgressSlots, [] { return zoom_a("1.0 + p * 2.5"); }},
    // b settles from the maximum zoom to its natural size and is faded in
    // over the first part of the progress (a dissolve, not an alpha fade,
    // so no hole opens in the frame).
    {"slow-zoom-in", kSlowZoomInSlots,
     []() -> std::string {
       // The test on sy avoids dividing by 0 or nearly 0, and such a value means b is there from
       // the start. With the default 0.05, b is opaque from p = 0.05, and the remaining progress
       // is only its zoom from 1.12 down to 1.
       return "vec4 b = B(c / (1.0 + (1.0 - p) * sx) + 0.5);\n"
              "  float fade = sy > 0.001 ? clamp(p / sy, 0.0, 1.0) : 1.0;\n"
              "  return mix(A(uv), b, fade);";
     }},
    {"spin", kSpinSlots, [] { return spin("sx"); }},
    {"3d-rotate", kProgressSlots, [] { return spin("1.0"); }},
    {"twirl", kProgressSlots, [] { return spin("2.0"); }},
    {"rotate", kZoomSlots, [] { return rotate_zoom("sx"); }},
    {"roll", kProgressSlots, [] { return rotate_zoom("2.0"); }},
    {"swing", kSwingSlots, [] { return dissolve_of("rotate_uv(uv, sin(p * PI) * sx)", "uv"); }},
    {"ripple", kRippleSlots, [] { return ripple("sx", "sy"); }},
    {"water-ripple", kProgressSlots, [] { return ripple("0.06", "25.0"); }},
    // Cells are at least one texel: a negative size parameter would reach 0 and divide by it.
    {"pixelate-transition", kPixelateTransitionSlots,
     [] {
       // Each cell is read at its centre, hence the added half size. For a frame 1920 wide and
       // size 41, pixel 100 is in cell 2 and reads at 82 + 20.5 = 102.5. At both ends size is 1
       // and every pixel reads its own centre. a and b use the same q, so their cells line up
       // during the dissolve.
       return "float size = max(1.0, 1.0 + sx * sin(p * PI));\n"
              "  vec2 q = floor(uv * res / size) * size / res + size / 2.0 / res;\n  " +
              dissolve_of("q", "q");
     },
     kPixelateTransitionAliases},
    // a is smallest mid-way and at its own size at p = 0.
    {"cube", kProgressSlots,
     [] { return dissolve_of("c / (1.0 - (1.0 - abs(2.0 * p - 1.0)) * 0.3) + 0.5", "uv", "smoothstep(0.4, 0.6, p)"); }},
    {"flip-horizontal", kProgressSlots, [] { return flip("x"); }},
    {"flip-vertical", kProgressSlots, [] { return flip("y"); }},
    {"music-sync", kProgressSlots, music_sync_body},
    {"zorbit-transition", kProgressSlots, music_sync_body},
    {"reels-transition", kProgressSlots, reels_transition_body},
    {"social-media-transition", kProgressSlots, reels_transition_body},
    {"liquid-flip", kProgressSlots, [] { return dissolve_of("0.5 + c * (1.0 + sin(10.0 * p) * 0.1)", "uv"); }},
    {"fluid-shock", kProgressSlots, [] { return dissolve_of("0.5 + c * (1.0 - 0.24 * p)", "uv"); }},
    {"stretch-in", kProgressSlots, [] { return dissolve_of("0.5 + c * (1.0 + 0.3 * p)", "uv"); }},
    {"stretch-out", kProgressSlots,
     [] { return dissolve_of("uv - vec2(0.0, abs(sin(p * 3.14159 * 2.0)) * 0.05)", "uv"); }},
    {"motion-blur", kProgressSlots, [] { return dissolve_of("0.5 + c * (1.0 + 0.25 * p * length(c))", "uv"); }},
    {"radial-blur", kProgressSlots, [] { return dissolve_of("0.5 + c / (1.0 + 6.0 * p)", "uv"); }},
    {"vertical-blur", kProgressSlots, [] { return dissolve_of("uv + vec2(0.0, 0.6 * p)", "uv"); }},
    {"chrome-blur", kProgressSlots, [] { return wobble("20.0", "30.0", "10.0", "0.01"); }},
    {"gaussian-blur-transition", kProgressSlots, [] { return wobble("30.0", "30.0", "10.0", "0.01"); }},
    {"hazy-blur", kProgressSlots, [] { return wobble("15.0", "30.0", "10.0", "0.01"); }},
    {"soft-focus", kProgressSlots, [] { return wobble("18.0", "30.0", "10.0", "0.01"); }},
    {"distort", kProgressSlots, [] { return wobble("1.2", "20.0", "8.0", "0.02"); }},
    {"distortion", kProgressSlots, [] { return wobble("1.0", "20.0", "8.0", "0.02"); }},
    {"lens-distortion", kProgressSlots, [] { return wobble("0.8", "20.0", "8.0", "0.02"); }},
    {"color-split", kProgressSlots, color_split_body},
    {"rgb-split", kProgressSlots, color_split_body},
    {"chromatic-aberration-transition", kProgressSlots,
     [] { return dissolve_of("uv + vec2(0.015 * p, 0.0)", "uv - vec2(0.015 * p, 0.0)"); }},
    {"bounce", kProgressSlots,
     []() -> std::string {
       // Only red and blue of a are shifted, in opposite directions, by at most 0.008 of the
       // width. Green and alpha stay in place.
       return "float s = 0.008 * sin(25.0 * p);\n"
              "  vec4 a = vec4(A(uv + vec2(s, 0.0)).r, A(uv).g, A(uv - vec2(s, 0.0)).b, A(uv).a);\n"
              "  return mix(a, B(uv), p);";
     }},
    // The flap of a grows over the first half and lies back over the
    // second, so b alone is left at p = 1.
    {"page-peel", kProgressSlots,
     []() -> std::string {
       // f is the fold line and depth the width of the flap, at most 0.3 at p = 0.5. On the flap a
       // is read backwards from the fold: with the fold at 0.7, uv.x = 0.85 has l = 0.5 and reads
       // a at 0.655. It darkens to half brightness at its outer edge. What lies under the page
       // changes from a to b just after p = 0.5.
       return "float depth = 0.6 * min(p, 1.0 - p);\n  float f = 1.0 - depth;\n  if (uv.x > f) {\n"
              "    float l = (uv.x - f) / max(depth, 0.001);\n"
              "    vec4 flap = A(vec2(f - l * depth * 0.3, uv.y));\n"
              "    return vec4(flap.rgb * (1.0 - l / 2.0), flap.a);\n  }\n"
              "  return p <= 0.5 ? A(uv) : B(uv);";
     }},
    {"page-turn", kProgressSlots,
     []() -> std::string {
       // The page turns about the middle of the edge uv.x = 0, and dividing by the cosine narrows
       // it as it turns. Everything outside the turned page shows b. From p = 0.5 the cosine is no
       // longer positive and the lower limit 0.001 takes its place, so at most a sliver of that
       // width passes the test and b fills the rest.
       return "float a = p * PI;\n  vec2 d = uv - vec2(0.0, 0.5);\n"
              "  vec2 r = vec2(cos(a) * d.x - sin(a) * d.y, sin(a) * d.x + cos(a) * d.y) + vec2(0.0, 0.5);\n"
              "  float cs = max(cos(a), 0.001);\n"
              "  if (r.x < 0.0 || r.y < 0.0 || r.y > 1.0 || r.x / cs > 1.0) return B(uv);\n"
              "  vec4 page = A(vec2(r.x / cs, r.y));\n  return vec4(page.rgb * (1.0 - 0.4 * p), page.a);";
     }},
    {"3d-cube", kProgressSlots, cube_3d_body},
    {"card-flip", kProgressSlots, cube_3d_body},
    {"cube-spin", kProgressSlots, cube_3d_body},
    {"page-flip", kProgressSlots, cube_3d_body},
    {"bounce-in", kProgressSlots, bounce_in_body},
    {"fast-zoom", kProgressSlots, bounce_in_body},
    {"pull-in", kProgressSlots, bounce_in_body},
    {"pull-out", kProgressSlots, bounce_in_body},
    {"squeeze", kProgressSlots, bounce_in_body},
    {"zoom-blur", kProgressSlots, bounce_in_body},
    {"elastic", kProgressSlots, elastic_body},
    {"kaleido-trans", kProgressSlots, elastic_body},
    {"roll-left", kProgressSlots, elastic_body},
    {"roll-right", kProgressSlots, elastic_body},
    {"spin-blur", kProgressSlots, elastic_body},
    {"camera-pan", kProgressSlots, camera_pan_body},
    {"flip-h", kProgressSlots, camera_pan_body},
    {"flip-v", kProgressSlots, camera_pan_body},
    {"push-diagonal", kProgressSlots, camera_pan_body},
    {"slide-diagonal", kProgressSlots, camera_pan_body},
    {"stretch", kProgressSlots, camera_pan_body},
    {"swipe-down", kProgressSlots, camera_pan_body},
    {"swipe-left", kProgressSlots, camera_pan_body},
    {"swipe-right", kProgressSlots, camera_pan_body},
    {"swipe-up", kProgressSlots, camera_pan_body},
    {"whip-down", kProgressSlots, camera_pan_body},
    {"whip-left", kProgressSlots, camera_pan_body},
    {"whip-right", kProgressSlots, camera_pan_body},
    {"whip-up", kProgressSlots, camera_pan_body},
    {"blur-transition", kProgressSlots, blur_transition_body},
    {"cross-blur", kProgressSlots, blur_transition_body},
    {"defocus", kProgressSlots, blur_transition_body},
    {"dream-blur", kProgressSlots, blur_transition_body},
    {"fluid", kProgressSlots, blur_transition_body},
    {"fog", kProgressSlots, blur_transition_body},
    {"gaussian-blur-trans", kProgressSlots, blur_transition_body},
    {"motion-blur-trans", kProgressSlots, blur_transition_body},
    {"radial-blur-trans", kProgressSlots, blur_transition_body},
    {"zoom-blur-trans", kProgressSlots, blur_transition_body},
    {"pan", kProgressSlots, [] { return eased("uv + vec2(0.3 * p, 0.0)"); }},
    {"shake", kProgressSlots,
     [] {
       // The hash depends on uv, so every pixel gets its own offset and a breaks up into grain
       // instead of moving as a whole. sh is at most 0.02 on each axis at p = 0.5 and 0 at both
       // ends, and the factor 3 makes that 0.06.
       return "vec2 sh = (vec2(hash21(uv + 20.0 * p), hash21(uv + 20.0 * p + 5.0)) - 0.5) * 0.04 * p * (1.0 - p) * 4.0;\n  " +
              eased("uv + 3.0 * sh");
     }},
    {"velocity-transition", kProgressSlots,
     [] {
       // Adds the same jitter, not enlarged, to a steady sideways movement of a by 1.2 frames over
       // the progress.
       return "vec2 sh = (vec2(hash21(uv + 20.0 * p), hash21(uv + 20.0 * p + 5.0)) - 0.5) * 0.04 * p * (1.0 - p) * 4.0;\n  " +
              eased("uv + vec2(1.2 * p + sh.x, sh.y)");
     }},
    {"zoom-slide", kProgressSlots, zoom_slide_body},
    {"zoom-spin", kProgressSlots, zoom_slide_body},
    // Glitch and noise
    {"glitch-transition", kGlitchTransitionSlots,
     []() -> std::string {
       // Blocks are measured in pixels, 16 by default, and the limit of 4 keeps the size from
       // reaching 0 at low intensity. r belongs to the block and does not change with p, so a
       // block with r = 0.7 switches to b at p = 0.3 and stays there. Shift, colour split and
       // noise blocks are all multiplied by e, so at p = 1, where every r passes the test, b is
       // shown undisturbed.
       return "float bs = max(4.0, 32.0 * sx);\n  vec2 corner = floor(uv * res / bs) * bs;\n"
              "  float r = hash_frac(corner);\n  float e = end_fade(p);\n"
              "  vec2 q = uv;\n  if (r < p) q.x += (r - 0.5) * 0.1 * sx * sin(20.0 * p + 100.0 * r) * e;\n"
              "  float s = 0.005 * sx * sin(30.0 * p + 10.0 * uv.y) * e;\n"
              "  vec4 a = vec4(A(q + vec2(s, 0.0)).r, A(q).g, A(q - vec2(s, 0.0)).b, A(q).a);\n"
              "  vec4 b = vec4(B(q + vec2(s, 0.0)).r, B(q).g, B(q - vec2(s, 0.0)).b, B(q).a);\n"
              "  vec4 base = r >= 1.0 - p ? b : a;\n"
              "  if (hash_frac(corner + vec2(100.0 * p, 0.0)) < 0.3 * p * sx * e) return vec4(vec3(hash_frac(uv + 50.0 * p)), base.a);\n"
              "  return base;";
     },
     kGlitchTransitionAliases},
    {"bad-signal", kProgressSlots, bad_signal_body},
    {"camera-shake", kProgressSlots, bad_signal_body},
    {"digital-glitch", kProgressSlots, bad_signal_body},
    {"flicker", kProgressSlots, bad_signal_body},
    {"glitch-wipe", kProgressSlots, bad_signal_body},
    {"liquid", kProgressSlots, bad_signal_body},
    {"mosaic", kProgressSlots, bad_signal_body},
    {"pixel-dissolve", kProgressSlots, bad_signal_body},
    {"pixel-scan", kProgressSlots, bad_signal_body},
    {"prism", kProgressSlots, bad_signal_body},
    {"rgb-glitch", kProgressSlots, bad_signal_body},
    {"rgb-split-trans", kProgressSlots, bad_signal_body},
    {"scanline-trans", kProgressSlots, bad_signal_body},
    {"vhs-glitch", kProgressSlots, bad_signal_body},
    {"warp", kProgressSlots, bad_signal_body},
    {"wave", kProgressSlots, bad_signal_body},
    {"color-glitch", kProgressSlots,
     [] { return "float s = 0.007 * sin(30.0 * p);\n  " + glitchy("uv + vec2(s, 0.0)", "uv - vec2(s, 0.0)"); }},
    {"data-glitch", kProgressSlots,
     [] {
       // Cells of a 20 by 20 grid come loose one after another as p / 2 passes their r. Since r is
       // then below 0.5, the shift has the same sign in every loose cell, up to 0.035 on both
       // axes.
       return "float r = hash_frac(floor(uv * 20.0) / 20.0);\n  vec2 q = r < p / 2.0 ? uv + vec2(r - 0.5) * 0.07 : uv;\n  " +
              glitchy("q");
     }},
    {"jitter", kProgressSlots, [] { return glitchy("uv + vec2(sin(50.0 * p), cos(40.0 * p)) * 0.005 * 0.5"); }},
    {"shake-glitch", kProgressSlots, [] { return glitchy("uv + vec2(sin(50.0 * p), cos(40.0 * p)) * 0.005 * 0.9"); }},
    {"pixel-glitch", kProgressSlots,
     [] {
       // The grid gets finer with the progress, from 4 cells across to 40, and each cell is read
       // at its low corner. The mix with end_fade returns the coordinate to uv at the ends, so
       // neither picture starts or stops in blocks.
       return "float n = mix(4.0, 40.0, p);\n  vec2 q = mix(uv, floor(uv * n) / n, end_fade(p));\n  " +
              glitchy("q", "q");
     }},
    {"scan", kProgressSlots,
     [] { return glitchy("uv + vec2(step(0.5, fract(100.0 * uv.y + 20.0 * p)) * 0.0075, 0.0)"); }},
    {"sci-fi-scan", kProgressSlots, [] { return glitchy("uv + vec2(sin(100.0 * uv.x + 30.0 * p) * 0.014, 0.0)"); }},
    {"static", kProgressSlots,
     []() -> std::string {
       // At full strength, pixels with n above 0.7 are replaced by a grey of n itself, so about 30
       // percent of the frame is covered with light grains. At both ends the limit is 1, which the
       // hash does not reach.
       return "float n = hash_frac(uv * 500.0 + 200.0 * p);\n  vec4 d = mix(A(uv), B(uv), smoothstep(0.2, 0.8, p));\n"
              "  if (n > 1.0 - 0.3 * end_fade(p)) return vec4(vec3(n), d.a);\n  return d;";
     }},
    {"tv-noise", kProgressSlots,
     []() -> std::string {
       // The opposite of the static row: low values of n are chosen, so the grains are dark. Their
       // number grows with p: at p = 0.5 the limit is 0.2, about a fifth of the pixels.
       return "float n = hash_frac(uv + 100.0 * p);\n  vec4 d = mix(A(uv), B(uv), smoothstep(0.2, 0.8, p));\n"
              "  if (n < 0.4 * p * end_fade(p)) return vec4(vec3(n), d.a);\n  return d;";
     }},
    {"film-reel-flutter", kProgressSlots,
     []() -> std::string {
       // sp holds the progress in six steps, so the jump of the picture, at most 0.015 of its
       // height, stays the same within a step, and b replaces a at the fourth step, p = 0.5. The
       // clamp keeps the moved coordinate inside the frame. The first 0.18 of each step is
       // darkened by up to 55 percent. At p = 1 f is 0, which means no darkening.
       return "float sp = floor(6.0 * p) / 6.0;\n  float jit = (hash11(sp * 97.13 + 4.7) - 0.5) * 2.0 * 0.015 * end_fade(p);\n"
              "  vec2 q = vec2(uv.x, clamp(uv.y + jit, 0.0, 1.0));\n  vec4 base = sp < 0.5 ? A(q) : B(q);\n"
              "  float f = fract(6.0 * p);\n"
              "  return mix(base, vec4(0.0, 0.0, 0.0, base.a), 0.55 * smoothstep(0.0, 0.08, f) * (1.0 - smoothstep(0.08, 0.18, f)));";
     }},
    // Light, flashes and overlays
    {"flash", kFlashSlots, [] { return "float f = 1.0 - abs(2.0 * p - 1.0);\n  " + light("rgb * f * f * sx"); }},
    {"light-leak", kWarmLightSlots,
     [] {
       // The light comes from the middle of the edge uv.x = 1. The farthest corners are about
       // 1.118 away and still receive about a tenth of it, so the factor does not turn negative
       // within the frame.
       return "float f = 1.0 - abs(2.0 * p - 1.0);\n  " +
              light("rgb * " + pow_of("f", "1.5") + " * sx * (1.0 - 0.8 * distance(uv, vec2(1.0, 0.5)))");
     }},
    {"glow-flash-transition", kProgressSlots,
     [] {
       // The light-leak shape with a fixed colour and strength, which lets the row do without
       // intensity and colour slots.
       return "float f = 1.0 - abs(2.0 * p - 1.0);\n  " + light("vec3(1.0, 0.9, 0.5) * " + pow_of("f", "1.5") +
                                                                " * 1.2 * (1.0 - 0.8 * distance(uv, vec2(1.0, 0.5)))");
     }},
    {"film-burn", kWarmLightSlots,
     [] {
       // The light is kept to the outer parts: nothing within 0.3 of the centre, rising to about
       // 91 percent of the full value at the corners. f is 0 at both ends, so the burn disappears
       // there.
       return "float f = 1.0 - abs(2.0 * p - 1.0);\n  " +
              light("rgb * " + pow_of("f", "1.2") + " * sx * smoothstep(0.3, 0.8, length(c))");
     }},
    {"glow-flash", kProgressSlots, [] { return light("vec3(0.0)"); }},
    {"star-flash", kProgressSlots,
     [] { return "float f = 1.0 - abs(p - 0.5);\n  " + light("vec3(1.0, 0.8, 0.3) * f * f * f * end_fade(p)"); }},
    {"fire-flash", kProgressSlots,
     [] {
       // The fourth power keeps the light near the centre: it is full there, about 6 percent at
       // the middle of an edge and under 1 percent in the corners. The three factors turn the
       // white into a warm tone.
       return "float q = 1.0 - length(c);\n  float f = q * q * q * q * sin(3.14159 * p);\n  " +
              light("vec3(f, 0.8 * f, 0.4 * f)");
     }},
    {"beat-sync", kProgressSlots,
     [] {
       // About 15 percent of the pixels light up, and which ones changes with p. Their brightness
       // comes from a 40 by 40 grid that does not change, so the sparkle has fixed brighter and
       // darker areas. The outer parentheses keep the ternary apart from the sum in light.
       return light("(hash_frac(uv + p) >= 0.85 ? 1.0 * hash_frac(floor(uv * 40.0)) : 0.0) * vec3(1.0) * end_fade(p)");
     }},
    {"beat-transition", kProgressSlots,
     [] {
       // The beat-sync light at 1.2 times the strength.
       return light("(hash_frac(uv + p) >= 0.85 ? 1.2 * hash_frac(floor(uv * 40.0)) : 0.0) * vec3(1.0) * end_fade(p)");
     }},
    {"blink", kProgressSlots, [] { return light("vec3(sin(40.0 * p) >= 0.7 ? 0.3 * 0.8 : 0.0) * end_fade(p)"); }},
    {"blink-flash", kProgressSlots, [] { return light("vec3(sin(40.0 * p) >= 0.7 ? 0.3 : 0.0) * end_fade(p)"); }},
    {"camera-flash", kProgressSlots, [] { return light("vec3(fract(8.0 * p) >= 0.5 ? 0.5 : 0.0)"); }},
    {"flicker-flash", kProgressSlots,
     [] { return light("vec3(sin(30.0 * p + 20.0 * uv.x) >= 0.9 ? hash_frac(uv * 80.0 + p) : 0.0) * end_fade(p)"); }},
    // A pulsed dissolve that ends on b: the pulse adds on top of an eased
    // dissolve that reaches 1.
    {"beat-sync-dissolve", kProgressSlots, beat_sync_dissolve_body},
    {"snap-zoom", kProgressSlots, beat_sync_dissolve_body},
    {"strobe", kProgressSlots, beat_sync_dissolve_body},
    {"zorbit-snap", kProgressSlots, beat_sync_dissolve_body},
    {"bokeh-overlay", kProgressSlots, [] { return overlay(1, 0.8, 0.9); }},
    {"dust-overlay", kProgressSlots, [] { return overlay(0.9, 0.85, 0.7); }},
    {"film-scratch", kProgressSlots, [] { return overlay(1, 0.9, 0.7); }},
    {"glitter", kProgressSlots, [] { return overlay(1, 0.9, 0.6); }},
    {"lens-flare", kProgressSlots, [] { return overlay(1, 0.9, 0.5); }},
    {"light-rays", kProgressSlots, [] { return overlay(1, 1, 0.8); }},
    {"rain-overlay", kProgressSlots, [] { return overlay(0.7, 0.8, 1); }},
    {"smoke", kProgressSlots, [] { return overlay(0.8, 0.8, 0.8); }},
    {"snow-overlay", kProgressSlots, snow_overlay_body},
    {"sparkle", kProgressSlots, snow_overlay_body},
    {"sun-flare", kProgressSlots, [] { return overlay(1, 0.8, 0.3); }},
    {"circle-overlay", kProgressSlots,
     [] {
       // Every pixel draws its own centre, between 0.25 and 0.75 on the diagonal, from its hash.
       // The glow is therefore a grainy patch around the middle and not a clean disc.
       return "float h = hash21(uv);\n  float q = 1.0 - length(uv - (h / 2.0 + 0.25));\n  " +
              light("vec3(1.0, 0.9, 0.7) * p * 0.3 * q * q * end_fade(p)");
     }},
    {"cloud", kProgressSlots, cloud_body},
    {"clouds", kProgressSlots, cloud_body},
    {"mist", kProgressSlots, cloud_body},
    {"smoke-overlay", kProgressSlots, cloud_body},
    {"film-overlay", kProgressSlots, film_overlay_body},
    {"line-overlay", kProgressSlots, film_overlay_body},
    {"shape-overlay", kProgressSlots, film_overlay_body},
    {"fire-overlay", kProgressSlots,
     [] { return light("vec3(1.0, 0.3, 0.1) * hash21(80.0 * uv) * 0.3 * sin(6.28 * p)"); }},
    {"light-overlay", kProgressSlots,
     [] { return light("vec3(0.2, 0.8, 1.0) * hash21(60.0 * uv) * 0.2 * p * end_fade(p)"); }},
    {"neon-overlay", kProgressSlots,
     [] { return light("vec3(1.0, 0.2, 0.8) * hash21(40.0 * uv) * 0.25 * p * end_fade(p)"); }},
    {"paper-overlay", kProgressSlots, paper_overlay_body},
    {"texture-overlay", kProgressSlots, paper_overlay_body},
    {"particle-overlay", kProgressSlots, particle_overlay_body},
    {"spark-overlay", kProgressSlots, particle_overlay_body},
};

// Checks the table while compiling, so a bad row stops the build and the functions below need no
// checks at run time.
constexpr bool transition_rows_are_sound() {
  for (const TransitionRow& r : kTransitionRows) {
    // transition_fragment_body calls row.glsl() without a test and places the row's text behind
    // the declaration of kProgressBlock, so a missing function or a slot that does not fit that
    // block has to be refused here.
    if (r.glsl == nullptr || !slots_fit(kProgressBlock, r.slots)) return false;
    // The empty test has to come first, as slots[0] does not exist in an empty span.
    if (r.slots.empty() || r.slots[0].uniform != "u_progress") return false;
  }
  return true;
}
static_assert(transition_rows_are_sound());

// Every text that names a row (ids and aliases) with its row, in byte order of
// the text; a text naming two rows fails to compile.
struct Named {
  // Refers to the string literals of the table, which live as long as the program.
  std::string_view text;
  // Index into kTransitionRows. The table is not sorted, so the index has to travel with the text
  // through the sort. Its type limits the table to 65536 rows.
  std::uint16_t row;
};
// An array needs its size before it is filled, so the texts are counted first: one id for each row
// plus its aliases. The loop that fills kTexts must visit the same texts.
constexpr std::size_t kTextCount = [] {
  std::size_t n = 0;
  for (const TransitionRow& r : kTransitionRows) n += 1 + r.aliases.size();
  return n;
}();
constexpr auto kTexts = [] {
  std::array<Named, kTextCount> texts{};
  std::size_t i = 0;
  for (std::size_t r = 0; r < std::size(kTransitionRows); ++r) {
    texts[i++] = {kTransitionRows[r].id, static_cast<std::uint16_t>(r)};
    for (std::string_view a : kTransitionRows[r].aliases) texts[i++] = {a, static_cast<std::uint16_t>(r)};
  }
  // The byte order made here is what find_text relies on for its binary search. It also puts equal
  // texts side by side, so comparing neighbours is enough to find a duplicate.
  std::sort(texts.begin(), texts.end(), [](const Named& a, const Named& b) { return a.text < b.text; });
  return texts;
}();
static_assert(std::adjacent_find(kTexts.begin(), kTexts.end(),
                                 [](const Named& a, const Named& b) { return a.text == b.text; }) == kTexts.end());

// The ids alone, without aliases, sorted by text. Their positions do not match those in
// kTransitionRows, so an index into one must not be used for the other.
constexpr auto kTransitionIds = [] {
  std::array<std::string_view, std::size(kTransitionRows)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kTransitionRows[i].id;
  std::sort(ids.begin(), ids.end());
  return ids;
}();

// The shortest and the longest text: others match no row.
constexpr std::size_t kShortestText =
    std::min_element(kTexts.begin(), kTexts.end(), [](const Named& a, const Named& b) {
      // The comparison is by length, unlike the byte order of the array, so the whole array has to
      // be searched for the minimum. This happens while compiling.
      return a.text.size() < b.text.size();
    })->text.size();
constexpr std::size_t kLongestText = std::max_element(kTexts.begin(), kTexts.end(), [](const Named& a, const Named& b) {
                                       return a.text.size() < b.text.size();
                                     })->text.size();

// The one lookup behind both public functions. It returns the entry whose text is equal byte for
// byte, or null, and the pointer stays valid because it points into a constant array.
const Named* find_text(std::string_view text) noexcept {
  // With the present rows the lengths run from 3, as in "cut", to 31,
  // "chromatic-aberration-transition". An empty text or a very long one is turned away before any
  // comparison.
  if (text.size() < kShortestText || text.size() > kLongestText) return nullptr;
  auto it = std::lower_bound(kTexts.begin(), kTexts.end(), text,
                             [](const Named& a, std::string_view t) { return a.text < t; });
  // lower_bound gives the first text that is not smaller, which for an unknown text is merely its
  // neighbour or the end. Both tests are needed, and the one for the end has to come first.
  return it != kTexts.end() && it->text == text ? &*it : nullptr;
}

}  // namespace

// Gives the rows in the order they are written, grouped by look. transition_ids has the sorted
// names.
std::span<const TransitionRow> transition_rows() noexcept { return kTransitionRows; }

// Accepts ids only. An alias is found by find_text too, but its row has another id, so the second
// comparison turns it into null: "glitch" gives null here, while match_transition_text returns the
// glitch-transition row.
const TransitionRow* find_transition_row(std::string_view id) noexcept {
  const Named* n = find_text(id);
  return n != nullptr && kTransitionRows[n->row].id == id ? &kTransitionRows[n->row] : nullptr;
}

// Accepts ids and aliases alike. The row it returns carries its own id, which may differ from the
// text that was asked for: "crossfade" leads to cross-dissolve.
const TransitionRow* match_transition_text(std::string_view text) noexcept {
  const Named* n = find_text(text);
  return n != nullptr ? &kTransitionRows[n->row] : nullptr;
}

std::span<const std::string_view> transition_ids() noexcept { return kTransitionIds; }

// The slots of a row without parameters of its own: just the progress, with its default of 0.5.
std::span<const UniformSlot> progress_slots() noexcept { return kProgressSlots; }

// The order matters, as GLSL needs a name declared before its use: the uniform block first, then
// the samplers and helper functions, then the body that calls them. The text is built anew on
// every call, and the row's function must not be null, which the check of the table ensures for
// its own rows.
std::string transition_fragment_body(const TransitionRow& row) {
  return glsl_declaration(kProgressBlock) + kTransitionHelpers + wrap(row.glsl());
}

}  // namespace zelvane::render_passes
