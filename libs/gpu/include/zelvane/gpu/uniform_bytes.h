#pragma once
// The byte block a pass writes into its uniform buffer (std140 layout,
// little-endian f32).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zelvane/base/check.h"

namespace zelvane::gpu {

// A zero-filled block of `size` bytes with typed writes at byte offsets. An
// access that does not fit inside the block is a bug of the block's
// description and aborts (ZELVANE_CHECK).
class UniformBytes {
 public:
  explicit UniformBytes(std::size_t size) : bytes_(size, std::byte{0}) {}
  void f32(std::size_t offset, float v) {
    check_fits(offset);
    std::memcpy(bytes_.data() + offset, &v, 4);
  }
  void u32(std::size_t offset, std::uint32_t v) {
    check_fits(offset);
    std::memcpy(bytes_.data() + offset, &v, 4);
  }
  [[nodiscard]] float read_f32(std::size_t offset) const {
    check_fits(offset);
    float v;
    std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  [[nodiscard]] std::vector<std::byte>&& take() && { return std::move(bytes_); }
  [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  void check_fits(std::size_t offset) const { ZELVANE_CHECK(offset <= bytes_.size() && bytes_.size() - offset >= 4); }
  std::vector<std::byte> bytes_;
};

}  // namespace zelvane::gpu
