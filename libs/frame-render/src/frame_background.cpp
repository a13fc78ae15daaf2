/*
 * Turns a background colour's text into floats and copies finished frames from the GPU into host
 * memory, as one RGBA texture or as three planes. Both copies hold the same process-wide lock from
 * start to end.
 */
#include "zelvane/frame_render/frame_background.h"

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/text_render/text_render.h"

namespace zelvane::frame_render {

std::array<float, 4> parse_background_color(std::string_view text) noexcept {
  constexpr std::array<float, 4> kBlack{0, 0, 0, 1};
  // The leading # is dropped only for counting digits: "#ff0000" counts 6 and is read, while
  // "#fff" counts 3 and gives opaque black.
  const std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
  // The text colour's reading takes the pairs alike; only its fallback (white) differs.
  if (text != "transparent" && digits.size() != 6 && digits.size() != 8) return kBlack;
  const auto c = text_render::parse_text_color_text(text);
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

namespace {

// Every readback of the process, one at a time.
base::PoisonableLock<int>& readback_lock() {
  static base::PoisonableLock<int> lock{std::string(kReadbackLockPoisoned)};
  return lock;
}

}  // namespace

std::expected<void, std::string> read_back_texture(gpu::GpuContext& context, const gpu::GpuTexture& texture,
                                                   std::vector<std::uint8_t>& out) {
  auto held = readback_lock().lock();
  // The guard lives to the end of the function, so one read finishes before the next begins. A
  // poisoned lock is returned as an error and nothing is read.
  if (!held) return std::unexpected(std::move(held).error());
  return context.read_rgba8(texture, out);
}

std::expected<void, std::string> read_back_planes(gpu::GpuContext& context, const compositor::FramePlanes& planes,
                                                  std::vector<std::uint8_t>& out) {
  auto held = readback_lock().lock();
  if (!held) return std::unexpected(std::move(held).error());
  const std::size_t luma = std::size_t{planes.y.width()} * planes.y.height();
  const std::size_t chroma = std::size_t{planes.u.width()} * planes.u.height();
  // Y, U and V lie back to back without padding, and V is taken to be as large as U. At 1920x1080
  // with halved chroma that is 2073600 + 2 * 518400 = 3110400 bytes.
  out.resize(luma + 2 * chroma);
  const std::span<std::uint8_t> all(out);
  if (auto y = context.read_plane(planes.y, all.subspan(0, luma)); !y) return y;
  if (auto u = context.read_plane(planes.u, all.subspan(luma, chroma)); !u) return u;
  return context.read_plane(planes.v, all.subspan(luma + chroma, chroma));
}

}  // namespace zelvane::frame_render
