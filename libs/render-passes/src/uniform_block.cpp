/*
 * Builds the one-line std140 GLSL declaration of a uniform block, writing members in list order
 * because std140 offsets depend on that order.
 */
#include "zelvane/render_passes/uniform_block.h"

namespace zelvane::render_passes {

namespace {

std::string_view glsl_type(MemberType type) {
  switch (type) {
    case MemberType::Float: return "float";
    case MemberType::Uint: return "uint";
    case MemberType::Vec2: return "vec2";
    case MemberType::Vec4: return "vec4";
  }
  return "float";
}

}  // namespace

std::string glsl_declaration(const UniformBlock& block) {
  std::string out = "layout(std140) uniform Uniforms {";
  for (const BlockMember& m : block.members) {
    out += ' ';
    out += glsl_type(m.type);
    out += ' ';
    out += m.name;
    // A count of 0 marks a plain member, so only counts above 0 get brackets, as in `vec4 f[3]`.
    if (m.count > 0) out += "[" + std::to_string(m.count) + "]";
    out += ';';
  }
  out += " } uniforms;\n";
  return out;
}

}  // namespace zelvane::render_passes
