/*
 * Checks SipHash-1-3 against fixed digests and then against itself. The known values go through
 * the one-call siphash13 and the streaming SipHasher13. The last test ties the two together: bytes
 * written in pieces, or as little-endian integers, must hash like the same bytes passed whole,
 * which also needs both forms to share the same default key.
 */
#include "zelvane/render_resolve/siphash.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvane::render_resolve {
namespace {

std::vector<std::byte> counting_bytes(std::size_t n) {
  std::vector<std::byte> m;
  for (std::size_t i = 0; i < n; ++i) m.push_back(std::byte(i));
  return m;
}

// Reference vectors of SipHash-1-3: key 00 01 .. 0f, message 00 01 .. (n-1).
TEST(SipHash13, ReferenceVectors) {
  // The key bytes 00 to 0f read as two little-endian words, so byte 00 is the lowest byte of k0
  // and 08 the lowest of k1.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t n;
    std::uint64_t expected;
  };
  const Case cases[] = {{0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},
                        {2, 0x82cb9b024dc7d44dULL},  {7, 0xd3927d989bb11140ULL},
                        {8, 0x369095118d299a8eULL},  {15, 0xd320d86d2a519956ULL},
                        {63, 0x9d199062b7bbb3a8ULL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(siphash13(counting_bytes(c.n), k0, k1), c.expected);
  }
}

// Zero keys, as the mask signatures use them (cross-checked against an
// independent SipHash-1-3 with a zero key).
TEST(SipHash13, ZeroKeyText) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  const Case cases[] = {{"abc", -4594863902769663758LL},
                        {"hello world", -5642461784034726774LL},
                        {"0123456789abcdefghij", -4351671045944449830LL}};
  for (const auto& c : cases) {
    SipHasher13 h;
    h.write(std::string_view(c.text));
    EXPECT_EQ(static_cast<std::int64_t>(h.finish()), c.expected) << c.text;
  }
}

TEST(SipHash13, IncrementalWritesMatchOneShot) {
  const auto m = counting_bytes(40);
  const std::uint64_t whole = siphash13(m);
  // Both ends are included, so split 0 and split 40 each make one of the two writes empty.
  for (std::size_t split = 0; split <= m.size(); ++split) {
    SipHasher13 h;
    h.write(std::span(m).first(split));
    h.write(std::span(m).subspan(split));
    EXPECT_EQ(h.finish(), whole) << split;
  }
  SipHasher13 h;
  // Little-endian order turns these into bytes 00..03, 04..0b and 0c: 4 + 8 + 1 = 13 counting
  // bytes.
  h.write_u32_le(0x03020100u);
  h.write_u64_le(0x0b0a090807060504ULL);
  h.write_u8(0x0c);
  EXPECT_EQ(h.finish(), siphash13(counting_bytes(13)));
}

}  // namespace
}  // namespace zelvane::render_resolve
