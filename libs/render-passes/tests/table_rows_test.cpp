// Every row of both tables, end to end: the resolver's default pass for the id
// reads only uniforms the row's slots know, packs into the row's block, and the
// row's program links on the headless GL.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <regex>
#include <set>

#include "zelvane/effects/pipeline.h"
#include "zelvane/gpu/test_support.h"
#include "zelvane/render_passes/effect_table.h"
#include "zelvane/render_passes/transition_table.h"
#include "zelvane/render_resolve/effect_catalogue.h"
#include "zelvane/render_resolve/effect_uniforms.h"
#include "zelvane/render_resolve/transition_catalogue.h"
#include "zelvane/render_resolve/transitions.h"
#include "zelvane/transitions/pipeline.h"

namespace zelvane::render_passes {
namespace {

// Slots with an empty uniform name are left out, so an empty name never counts as known. The set
// holds views, not copies, so the text behind the slots must outlive it.
std::set<std::string_view> slot_uniforms(std::span<const UniformSlot> slots) {
  std::set<std::string_view> out;
  for (const UniformSlot& s : slots) {
    if (!s.uniform.empty()) out.insert(s.uniform);
  }
  return out;
}

// Copies the four bytes out because the buffer holds raw bytes, not float objects. The caller must
// keep off + 4 within the buffer, as there is no check here.
float f32_at(const std::vector<std::byte>& b, std::size_t off) {
  float v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

TEST(TableRows, EveryEffectRowResolvesPacksAndLinks) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (const EffectRow& row : effect_rows()) {
    SCOPED_TRACE(std::string(row.id));
    const auto known = slot_uniforms(row.slots);
    const std::size_t block_size = effect_block(row.layout).size();
    // Internal rows skip the resolver and packing checks but still have to compile and link below.
    if (row.role != EffectRole::Internal) {
      EXPECT_EQ(render_resolve::resolve_effect_id(row.id), row.id);
      const auto chain = render_resolve::effect_uniforms(row.id, {}, 64, 36);
      // An empty chain would let the loop below pass without checking anything.
      ASSERT_FALSE(chain.empty());
      for (const EffectPass& pass : chain) {
        EXPECT_EQ(pass.shader, row.id);
        for (const auto& [name, value] : pass.uniforms) EXPECT_TRUE(known.contains(name)) << name;
        auto bytes = effects::effect_uniform_bytes(pass, 64, 36);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(bytes->size(), block_size);
        // Width and height are the first two floats of the block. The test size is not square, so
        // swapping them would fail: 64 belongs at byte 0 and 36 at byte 4.
        EXPECT_EQ(f32_at(*bytes, 0), 64.0f);
        EXPECT_EQ(f32_at(*bytes, 4), 36.0f);
      }
    }
    const auto* shader = effects::find_effect_shader(row.id);
    // Fatal, because the pointer is dereferenced on the next line.
    ASSERT_NE(shader, nullptr);
    auto program = effects::compile_effect_row(*ctx, *shader);
    EXPECT_TRUE(program.has_value()) << (program ? "" : program.error());
  }
  // Device errors gather over the whole loop and are read once, outside the per-row trace, so a
  // failure here does not name its row.
  EXPECT_TRUE(ctx->take_device_errors().empty());
}

// Checks that each id maps to itself and each alias to its row's id, then packs the pass for
// progress 0.25. That value is exact in binary, so it can be compared for equality after the trip
// through the block.
TEST(TableRows, EveryTransitionRowResolvesPacksAndLinks) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (const TransitionRow& row : transition_rows()) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(render_resolve::canonical_transition_name(row.id), row.id);
    for (std::string_view alias : row.aliases) EXPECT_EQ(render_resolve::canonical_transition_name(alias), row.id);
    const TransitionPass pass = render_resolve::progress_pass(row.id, 0.25);
    const auto known = slot_uniforms(row.slots);
    for (const auto& [name, value] : pass.uniforms) EXPECT_TRUE(known.contains(name)) << name;
    const auto bytes = transitions::transition_uniform_bytes(pass, 64, 36);
    // Fatal, because the read at the progress offset relies on the buffer having the full block
    // size.
    ASSERT_EQ(bytes.size(), kProgressBlock.size());
    EXPECT_EQ(f32_at(bytes, kProgressBlock.offset_of("progress")), 0.25f);
    const auto* shader = transitions::find_transition_shader(row.id);
    ASSERT_NE(shader, nullptr);
    auto program = transitions::compile_transition_row(*ctx, *shader);
    EXPECT_TRUE(program.has_value()) << (program ? "" : program.error());
  }
  EXPECT_TRUE(ctx->take_device_errors().empty());
}

// GLSL number text must not follow the process locale. The texts are built
// afresh here, under the locale, rather than read from a table some earlier
// test may have built under "C".
TEST(ShaderText, NumbersIgnoreACommaDecimalLocale) {
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
    // A null result means the locale is not installed and leaves the current one in place, so the
    // first name that works wins.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = true;
      break;
    }
  }
  // Matches a digit, a comma and a digit with nothing between, so `0,5` is caught while `0.5, 1.0`
  // is not. Shader text must therefore keep a space after a comma that separates two number
  // literals.
  const std::regex comma_number("[0-9],[0-9]");
  for (const EffectRow& row : effect_rows()) {
    ASSERT_FALSE(std::regex_search(effect_fragment_body(row), comma_number)) << row.id;
  }
  for (const TransitionRow& row : transition_rows()) {
    ASSERT_FALSE(std::regex_search(transition_fragment_body(row), comma_number)) << row.id;
  }
  std::setlocale(LC_NUMERIC, "C");
  // The skip comes last so that the loops still run under the C locale, and the result shows as
  // skipped rather than as a full pass.
  if (!comma) GTEST_SKIP() << "no comma-decimal locale is installed; checked under the C locale only";
}

}  // namespace
}  // namespace zelvane::render_passes
