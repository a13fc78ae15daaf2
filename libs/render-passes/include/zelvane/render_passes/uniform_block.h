#pragma once
// A uniform block described once, and the slots that fill it.
//
// - UniformBlock: the block's members in declaration order. The same list
//   gives the GLSL declaration (glsl_declaration) and every member's std140
//   byte offset (offset_of), so a packer and its shader cannot disagree.
//   Offsets are constexpr: a name that is not a member fails to compile
//   where the offset is a constant, and is a checked invariant elsewhere.
// - UniformSlot: one value of a pass (a named uniform of the pass record, or
//   a constant) and the member component it is written to. The rows of the
//   effect and transition tables list their slots; the resolver reads the
//   slot's parameter key to build the pass, the GPU side packs the block.
//
// Plain constexpr data; safe from any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/base/check.h"

namespace zelvane::render_passes {

enum class MemberType : std::uint8_t { Float, Uint, Vec2, Vec4 };

struct BlockMember {
  std::string_view name;
  MemberType type = MemberType::Float;
  std::uint16_t count = 0;  // 0: a single value; n: an array of n (std140 stride 16)
};

struct UniformBlock {
  std::span<const BlockMember> members;

  [[nodiscard]] constexpr bool has(std::string_view name) const noexcept {
    for (const BlockMember& m : members) {
      if (m.name == name) return true;
    }
    return false;
  }
  [[nodiscard]] constexpr std::size_t offset_of(std::string_view name) const noexcept {
    std::size_t offset = 0;
    for (const BlockMember& m : members) {
      offset = align_up(offset, alignment(m));
      if (m.name == name) return offset;
      offset += extent(m);
    }
    ZELVANE_CHECK(!"no such member in the uniform block");
    return 0;
  }
  // Whole block, rounded up to 16 bytes.
  [[nodiscard]] constexpr std::size_t size() const noexcept {
    std::size_t offset = 0;
    for (const BlockMember& m : members) offset = align_up(offset, alignment(m)) + extent(m);
    return align_up(offset, 16);
  }

 private:
  static constexpr std::size_t align_up(std::size_t v, std::size_t a) noexcept { return (v + a - 1) / a * a; }
  static constexpr std::size_t alignment(const BlockMember& m) noexcept {
    if (m.count > 0) return 16;
    switch (m.type) {
      case MemberType::Vec4: return 16;
      case MemberType::Vec2: return 8;
      default: return 4;
    }
  }
  static constexpr std::size_t extent(const BlockMember& m) noexcept {
    if (m.count > 0) return 16u * m.count;
    switch (m.type) {
      case MemberType::Vec4: return 16;
      case MemberType::Vec2: return 8;
      default: return 4;
    }
  }
};

// The block of the effect looks and of every transition.
inline constexpr BlockMember kProgressBlockMembers[] = {{"resolution", MemberType::Vec2},
                                                        {"progress", MemberType::Float},
                                                        {"_padding", MemberType::Float},
                                                        {"scalars", MemberType::Vec4},
                                                        {"color", MemberType::Vec4}};
inline constexpr UniformBlock kProgressBlock{kProgressBlockMembers};
static_assert(kProgressBlock.size() == 48 && kProgressBlock.offset_of("progress") == 8 &&
              kProgressBlock.offset_of("scalars") == 16 && kProgressBlock.offset_of("color") == 32);

// "layout(std140) uniform Uniforms { vec2 resolution; ... } uniforms;\n"
[[nodiscard]] std::string glsl_declaration(const UniformBlock& block);

// How a slot's value is found in the pass record.
enum class SlotPresence : std::uint8_t {
  Required,  // absent or ill-typed: the pass fails with the lookup's message
  Optional,  // absent or ill-typed: `fallback`
  Fixed,     // no uniform: always `fallback`
};

struct UniformSlot {
  std::string_view uniform;    // name in the pass's uniforms; empty when Fixed
  std::string_view member;     // block member written
  std::uint8_t component = 0;  // float index within the member (0 = .x)
  std::uint8_t length = 0;     // 0: a scalar; n: a vector of n floats (always Required)
  SlotPresence presence = SlotPresence::Required;
  float fallback = 0.0f;         // the parameter's default, an optional value, the constant
  std::string_view key;          // parameter the resolver reads into `uniform`; empty: none
  std::string_view alt_key;      // read when `key` holds no number
  std::string_view alt_uniform;  // read when `uniform` is absent or ill-typed

  [[nodiscard]] constexpr std::size_t offset_in(const UniformBlock& block) const noexcept {
    return block.offset_of(member) + 4u * component;
  }
};

// Builders for table rows.
[[nodiscard]] constexpr UniformSlot required(std::string_view uniform, std::string_view member, std::uint8_t component,
                                             std::string_view key = {}, float fallback = 0.0f,
                                             std::string_view alt_key = {}) {
  return {uniform, member, component, 0, SlotPresence::Required, fallback, key, alt_key, {}};
}
[[nodiscard]] constexpr UniformSlot required_vector(std::string_view uniform, std::string_view member,
                                                    std::uint8_t length) {
  return {uniform, member, 0, length, SlotPresence::Required, 0.0f, {}, {}, {}};
}
[[nodiscard]] constexpr UniformSlot optional(std::string_view uniform, std::string_view member, std::uint8_t component,
                                             float fallback, std::string_view key = {}) {
  return {uniform, member, component, 0, SlotPresence::Optional, fallback, key, {}, {}};
}
[[nodiscard]] constexpr UniformSlot fixed(std::string_view member, std::uint8_t component, float value) {
  return {{}, member, component, 0, SlotPresence::Fixed, value, {}, {}, {}};
}

// Every slot of `slots` names a member of `block` and stays inside it.
[[nodiscard]] constexpr bool slots_fit(const UniformBlock& block, std::span<const UniformSlot> slots) noexcept {
  for (const UniformSlot& s : slots) {
    if (!block.has(s.member)) return false;
    if (s.offset_in(block) + 4u * (s.length == 0 ? 1u : s.length) > block.size()) return false;
  }
  return true;
}

}  // namespace zelvane::render_passes
