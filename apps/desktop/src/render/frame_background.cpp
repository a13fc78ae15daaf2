/*
 * Turns background color text into four channels from 0 to 1, and reads textures back under a lock
 * shared by the whole process. Text of an unusable length gives opaque black, not an error.
 */
#include "zelvane/desktop/render/frame_background.h"

#include <optional>

#include "zelvane/desktop/poisonable_lock.h"

namespace zelvane::desktop::render {
namespace {

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits, or "+" and one digit; none for anything else.
std::optional<int> hex_pair(std::string_view pair) noexcept {
  const int hi = hex_digit(pair[0]), lo = hex_digit(pair[1]);
  // Must come before the check on hi, which is -1 for '+'; "+7" gives 7.
  if (pair[0] == '+' && lo >= 0) return lo;
  if (hi < 0 || lo < 0) return std::nullopt;
  return hi * 16 + lo;
}

}  // namespace

std::array<float, 4> parse_background_color(std::string_view text) noexcept {
  constexpr std::array<float, 4> kBlack{0, 0, 0, 1};
  if (text.empty()) return kBlack;
  if (text == "transparent") return {0, 0, 0, 0};
  if (text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return kBlack;
  std::array<float, 4> out{0, 0, 0, 1};
  // Six digits fill three channels and leave alpha at 1; eight digits set alpha too.
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const auto v = hex_pair(text.substr(i * 2, 2));
    // A bad pair spoils only its own channel: colors fall to 0, alpha to 255. "#ff8000" gives 1,
    // 128/255, 0 and alpha 1.
    out[i] = static_cast<float>(v.value_or(i == 3 ? 255 : 0)) / 255.0f;
  }
  return out;
}

std::expected<void, std::string> read_back_texture(gpu::GpuContext& context, const gpu::GpuTexture& texture,
                                                   std::vector<std::uint8_t>& out) {
  // The int is never used; the static lock exists to let one readback run at a time, and it is
  // held until the read has returned.
  static PoisonableLock<int> scratch{std::string(kReadbackLockPoisoned)};
  auto held = scratch.lock();
  if (!held) return std::unexpected(std::move(held).error());
  return context.read_rgba8(texture, out);
}

}  // namespace zelvane::desktop::render
