#pragma once
// SipHash-1-3 (one compression round per 8-byte block, three finalisation
// rounds) with a 128-bit key. The resolver uses it with zero keys to sign mask
// shapes and placed mask images, so equal inputs give equal signatures across
// threads and runs. Not a MAC here: nothing secret is involved.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvane::render_resolve {

// Incremental hasher; write() may be called with any split of the input and
// gives the same result as one call over the concatenation.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;

  void write(std::span<const std::byte> bytes) noexcept;
  void write(std::string_view text) noexcept;
  void write_u8(std::uint8_t v) noexcept;
  void write_u32_le(std::uint32_t v) noexcept;
  void write_u64_le(std::uint64_t v) noexcept;

  // The hash of everything written so far; the hasher may keep being fed.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  void absorb(std::uint64_t m) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

[[nodiscard]] std::uint64_t siphash13(std::span<const std::byte> bytes, std::uint64_t k0 = 0,
                                      std::uint64_t k1 = 0) noexcept;

}  // namespace zelvane::render_resolve
