#include "zelvane/base/siphash.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvane::base {
namespace {

std::vector<std::byte> counting_bytes(std::size_t n) {
  std::vector<std::byte> m;
  for (std::size_t i = 0; i < n; ++i) m.push_back(std::byte(i));
  return m;
}

// Reference vectors of SipHash-1-3: key 00 01 .. 0f, message 00 01 .. (n-1).
TEST(SipHash13, ReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t n;
    std::uint64_t expected;
  };
  const Case cases[] = {{0, 0xabac0158050fc4dcULL}, {1, 0xc9f49bf37d57ca93ULL}, {2, 0x82cb9b024dc7d44dULL},
                        {7, 0xd3927d989bb11140ULL}, {8, 0x369095118d299a8eULL}, {15, 0xd320d86d2a519956ULL},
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
  for (std::size_t split = 0; split <= m.size(); ++split) {
    SipHasher13 h;
    h.write(std::span(m).first(split));
    h.write(std::span(m).subspan(split));
    EXPECT_EQ(h.finish(), whole) << split;
  }
  SipHasher13 h;
  h.write_u32_le(0x03020100u);
  h.write_u64_le(0x0b0a090807060504ULL);
  h.write_u8(0x0c);
  EXPECT_EQ(h.finish(), siphash13(counting_bytes(13)));
}

// The 128-bit form: the front-end table's worked example ("/index.html" under
// the key (0, 0xe207de9eb6020399)) gives these two words; any split of the
// input gives the same result.
TEST(SipHash13, OneHundredTwentyEightBitForm) {
  const std::string_view key = "/index.html";
  const SipHash128 h = siphash13_128(std::as_bytes(std::span(key.data(), key.size())), 0, 0xe207de9eb6020399ULL);
  EXPECT_EQ(h.first >> 32, 1743326977u);
  EXPECT_EQ(h.first & 0xffffffffu, 1537218687u);
  EXPECT_EQ(h.second & 0xffffffffu, 3196280930u);
  EXPECT_EQ(h, (SipHash128{0x67e90f015ba0187fULL, 0x8e34b778be836062ULL}));

  const auto m = counting_bytes(19);
  const SipHash128 whole = siphash13_128(m, 1, 2);
  for (std::size_t split = 0; split <= m.size(); ++split) {
    SipHasher13 part(1, 2, SipOutput::bits128);
    part.write(std::span(m).first(split));
    part.write(std::span(m).subspan(split));
    EXPECT_EQ(part.finish128(), whole) << split;
  }
  // The width changes the state from the start: the first word is not the 64-bit hash.
  EXPECT_NE(whole.first, siphash13(m, 1, 2));
}

}  // namespace
}  // namespace zelvane::base
