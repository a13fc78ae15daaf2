/*
 * Checks the block layout arithmetic, the generated GLSL text and the rule that a slot must lie
 * within its block. The layout is a constexpr value, so the block type must stay usable in
 * constant expressions.
 */
#include "zelvane/render_passes/uniform_block.h"

#include <gtest/gtest.h>

namespace zelvane::render_passes {
namespace {

// std140: a vec2 aligns to 8, a vec4 and every array element to 16, the block
// rounds up to 16.
TEST(UniformBlock, OffsetsFollowStd140AndTheDeclarationListsTheMembers) {
  static constexpr BlockMember members[] = {
      {"a", MemberType::Float}, {"b", MemberType::Vec2},    {"c", MemberType::Uint}, {"d", MemberType::Vec4},
      {"e", MemberType::Float}, {"f", MemberType::Vec4, 3}, {"g", MemberType::Float}};
  constexpr UniformBlock block{members};
  struct Case {
    const char* member;
    std::size_t offset;
  };
  // After a ends at 4, b moves up to 8. d moves from 20 to 32, and f from 52 to 64. Its three
  // 16-byte elements end at 112, where g sits; g ends at 116, which rounds up to 128.
  const Case cases[] = {{"a", 0}, {"b", 8}, {"c", 16}, {"d", 32}, {"e", 48}, {"f", 64}, {"g", 112}};
  for (const Case& c : cases) EXPECT_EQ(block.offset_of(c.member), c.offset) << c.member;
  EXPECT_EQ(block.size(), 128u);
  EXPECT_EQ(glsl_declaration(block),
            "layout(std140) uniform Uniforms { float a; vec2 b; uint c; vec4 d; float e; vec4 f[3]; float g; } "
            "uniforms;\n");
}

TEST(UniformBlock, SlotsMustFitTheirBlock) {
  const UniformSlot inside[] = {optional("u_x", "color", 3, 1.0f)};
  const UniformSlot unknown_member[] = {optional("u_x", "colour", 0, 1.0f)};
  // Names the same member as the accepted slot, so the refusal must come from its numbers and not
  // from its name.
  const UniformSlot past_the_end[] = {{"u_v", "color", 2, 3, SlotPresence::Required, 0, {}, {}, {}}};
  EXPECT_TRUE(slots_fit(kProgressBlock, inside));
  EXPECT_FALSE(slots_fit(kProgressBlock, unknown_member));
  EXPECT_FALSE(slots_fit(kProgressBlock, past_the_end));
}

}  // namespace
}  // namespace zelvane::render_passes
