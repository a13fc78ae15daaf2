#pragma once
// The byte block a pass writes into its uniform buffer (std140 layout,
// little-endian f32).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelvane::gpu {

// A zero-filled block of `size` bytes with typed writes at byte offsets.
class UniformBytes {
 public:
  explicit UniformBytes(std::size_t size) : bytes_(size, std::byte{0}) {}
  void f32(std::size_t offset, float v) { std::memcpy(bytes_.data() + offset, &v, 4); }
  void u32(std::size_t offset, std::uint32_t v) { std::memcpy(bytes_.data() + offset, &v, 4); }
  [[nodiscard]] float read_f32(std::size_t offset) const {
    float v;
    std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  [[nodiscard]] std::vector<std::byte>&& take() && { return std::move(bytes_); }
  [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace zelvane::gpu
