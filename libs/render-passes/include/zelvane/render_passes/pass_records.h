#pragma once
// The records of the compositor's input: the layer of a frame with its
// placement, mask, difference key, matte and the effect and transition pass
// chains that the pipelines run. The frame resolver builds them, the
// compositor reads them.
//
// Plain values with no GPU objects and no GL: textures are named by their
// keys in the compositor's texture store. They live in zelvane::render-passes
// with the effect and transition tables, so code that only builds records
// links no GPU library. Every record owns its strings, lists and matte layer.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zelvane::render_passes {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// One f32, or a list of f32 whose length is fixed per uniform name
// (132 for u_lut, 3 for u_lift / u_gamma / u_gain, 2 for u_direction).
using UniformValue = std::variant<float, std::vector<float>>;
using UniformMap = std::unordered_map<std::string, UniformValue>;

struct EffectPass {
  std::string shader;  // canonical effect id = row of the effect table
  UniformMap uniforms;
  friend bool operator==(const EffectPass&, const EffectPass&) = default;
};
// Passes run in order, each reading the output of the one before.
using EffectChain = std::vector<EffectPass>;

struct TransitionPass {
  std::string shader;  // canonical transition id = row of the transition table
  UniformMap uniforms;
  friend bool operator==(const TransitionPass&, const TransitionPass&) = default;
};
using TransitionChain = std::vector<TransitionPass>;

// Corners top-left, top-right, bottom-left, bottom-right, in units of the output
// width (x) and height (y): 0 is the left or top edge, 1 the right or bottom.
using CornerPin = std::array<Vec2, 4>;

// Output pixels, x right, y down, origin top-left.
struct LayerPlacement {
  std::optional<CornerPin> corner_pin;
  Vec2 center;
  Vec2 size;
  float rotation_degrees = 0.0f;  // clockwise on screen
  float skew_x_degrees = 0.0f;    // x moves by tan(angle) * local y
  float skew_y_degrees = 0.0f;    // y moves by tan(angle) * local x
  bool flip_x = false;
  bool flip_y = false;
  friend bool operator==(const LayerPlacement&, const LayerPlacement&) = default;
};

struct LayerMask {
  std::string texture_key;  // alpha of that texture is the coverage
  float feather = 0.0f;     // pixels; 0 or less is a hard edge
  bool inverted = false;
  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

// Keys out what matches a clean plate (the same picture without the subject).
struct LayerDifferenceKey {
  std::string reference_key;
  float threshold = 0.0f;   // largest per-channel difference still keyed out
  float smoothness = 0.0f;  // width of the ramp above the threshold
  friend bool operator==(const LayerDifferenceKey&, const LayerDifferenceKey&) = default;
};

// Passed unchanged as the mode of the mask pass.
enum class MatteMode : std::uint8_t { Alpha = 0, Luma = 1, AlphaInverted = 2, LumaInverted = 3 };

struct CompositorLayer;

// Track matte: another layer, rendered in full by the same rules (its own
// placement, effects, mask and matte; nesting has no fixed depth), whose
// alpha or luma cuts this one.
struct LayerMatte {
  std::shared_ptr<const CompositorLayer> source;
  MatteMode mode = MatteMode::Alpha;
};

struct CompositorLayer {
  std::string texture_key;
  std::vector<EffectChain> effects;          // one chain per effect, applied in order
  std::vector<TransitionChain> transitions;  // applied by the frame, in order
  std::optional<LayerMask> mask;
  std::optional<LayerDifferenceKey> difference_key;
  std::optional<LayerMatte> matte;
  LayerPlacement placement;
  float opacity = 1.0f;         // multiplies the layer's alpha
  std::uint8_t blend_mode = 0;  // 0..16, 0 normal; above 16 blends as normal
};

}  // namespace zelvane::render_passes
