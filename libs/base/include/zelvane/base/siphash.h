#pragma once
// SipHash-1-3 (one compression round per 8-byte block, three finalisation
// rounds) with a 128-bit key, in its 64-bit and its 128-bit output form.
// Content signatures (mask shapes, textures, image files) use the 64-bit form
// with zero keys, so equal inputs give equal signatures across threads and
// runs; the 128-bit form serves perfect hashing. Not a MAC here: nothing
// secret is involved. Pure; a hasher belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvane::base {

// The two output widths. They differ from the first state word on (the 128-bit
// form mixes 0xee into v1 at the start), so the width is fixed at construction.
enum class SipOutput { bits64, bits128 };

// The 128-bit output as two little-endian words, in output order.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// Incremental hasher; write() may be called with any split of the input and
// gives the same result as one call over the concatenation.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0, SipOutput output = SipOutput::bits64) noexcept;

  void write(std::span<const std::byte> bytes) noexcept;
  void write(std::string_view text) noexcept;
  void write_u8(std::uint8_t v) noexcept;
  void write_u32_le(std::uint32_t v) noexcept;
  void write_u64_le(std::uint64_t v) noexcept;

  // The hash of everything written so far; the hasher may keep being fed.
  // finish() belongs to the 64-bit form, finish128() to the 128-bit form;
  // calling the other one is a bug and aborts.
  [[nodiscard]] std::uint64_t finish() const noexcept;
  [[nodiscard]] SipHash128 finish128() const noexcept;

 private:
  void absorb(std::uint64_t m) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
  SipOutput output_;
};

[[nodiscard]] std::uint64_t siphash13(std::span<const std::byte> bytes, std::uint64_t k0 = 0,
                                      std::uint64_t k1 = 0) noexcept;
[[nodiscard]] SipHash128 siphash13_128(std::span<const std::byte> bytes, std::uint64_t k0 = 0,
                                       std::uint64_t k1 = 0) noexcept;

}  // namespace zelvane::base
