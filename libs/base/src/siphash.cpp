/*
 * Computes the keyed SipHash-1-3 in 64 or 128 bits, with one mixing round per eight-byte word and
 * three for each output word. Input is streamed: write packs bytes into little-endian words and
 * holds back an unfinished one, so the way input is cut into calls does not change the result. The
 * finishers mix copies of the state, so a hasher can go on absorbing afterwards. The width chosen
 * at construction decides which finisher may be called.
 */
#include "zelvane/base/siphash.h"

#include <bit>

#include "zelvane/base/check.h"

namespace zelvane::base {
namespace {

// The additions wrap modulo 2^64. The steps depend on one another's results, so reordering them
// changes the hashes.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1, SipOutput output) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL ^ (output == SipOutput::bits128 ? 0xeeULL : 0)),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      output_(output) {}

void SipHasher13::absorb(std::uint64_t m) noexcept {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher13::write(std::span<const std::byte> bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  // Fill the pending word first.
  while (ntail_ != 0 && i < bytes.size()) {
    // ntail_ counts the bytes waiting in tail_, 0 to 7 between calls. With three waiting, the next
    // one lands at bit 24.
    tail_ |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i++])) << (8 * ntail_);
    if (++ntail_ == 8) {
      absorb(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // If eight bytes remain here, the loop above has emptied the tail, so whole words can bypass it.
  // Building them by shifts gives the same word on any byte order.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) {
      m |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i + b])) << (8 * b);
    }
    absorb(m);
  }
  // At most seven bytes are left, so the tail cannot fill up here.
  for (; i < bytes.size(); ++i) {
    tail_ |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i])) << (8 * ntail_);
    ++ntail_;
  }
}

void SipHasher13::write(std::string_view text) noexcept { write(std::as_bytes(std::span(text.data(), text.size()))); }

void SipHasher13::write_u8(std::uint8_t v) noexcept {
  const std::byte b{v};
  write(std::span(&b, 1));
}

void SipHasher13::write_u32_le(std::uint32_t v) noexcept {
  std::byte b[4];
  // Low byte first on every machine: 0x01020304 is hashed as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[i] = std::byte((v >> (8 * i)) & 0xff);
  write(std::span(b));
}

void SipHasher13::write_u64_le(std::uint64_t v) noexcept {
  std::byte b[8];
  for (int i = 0; i < 8; ++i) b[i] = std::byte((v >> (8 * i)) & 0xff);
  write(std::span(b));
}

std::uint64_t SipHasher13::finish() const noexcept {
  ZELVANE_CHECK(output_ == SipOutput::bits64);
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The top byte is free because at most seven bytes wait. It takes the length modulo 256, which
  // tells "a" from "a" followed by a zero byte.
  const std::uint64_t m = tail_ | ((length_ & 0xff) << 56);
  v3 ^= m;
  sip_round(v0, v1, v2, v3);
  v0 ^= m;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

SipHash128 SipHasher13::finish128() const noexcept {
  ZELVANE_CHECK(output_ == SipOutput::bits128);
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t m = tail_ | ((length_ & 0xff) << 56);
  v3 ^= m;
  sip_round(v0, v1, v2, v3);
  v0 ^= m;
  v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  SipHash128 out;
  out.first = v0 ^ v1 ^ v2 ^ v3;
  // The second half continues from the state that gave the first, so the order of the two matters.
  v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  out.second = v0 ^ v1 ^ v2 ^ v3;
  return out;
}

std::uint64_t siphash13(std::span<const std::byte> bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
  SipHasher13 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

SipHash128 siphash13_128(std::span<const std::byte> bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
  SipHasher13 h(k0, k1, SipOutput::bits128);
  h.write(bytes);
  return h.finish128();
}

}  // namespace zelvane::base
