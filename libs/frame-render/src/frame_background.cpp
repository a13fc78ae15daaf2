#include "zelvane/frame_render/frame_background.h"

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/text_render/text_render.h"

namespace zelvane::frame_render {

std::array<float, 4> parse_background_color(std::string_view text) noexcept {
  constexpr std::array<float, 4> kBlack{0, 0, 0, 1};
  const std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
  // The text colour's reading takes the pairs alike; only its fallback (white) differs.
  if (text != "transparent" && digits.size() != 6 && digits.size() != 8) return kBlack;
  const auto c = text_render::parse_text_color_text(text);
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

std::expected<void, std::string> read_back_texture(gpu::GpuContext& context, const gpu::GpuTexture& texture,
                                                   std::vector<std::uint8_t>& out) {
  static base::PoisonableLock<int> scratch{std::string(kReadbackLockPoisoned)};
  auto held = scratch.lock();
  if (!held) return std::unexpected(std::move(held).error());
  return context.read_rgba8(texture, out);
}

}  // namespace zelvane::frame_render
