#pragma once
// The two ends of a frame: the background colour it is cleared with and the
// readback of the composited texture.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/compositor/compositor.h"
#include "zelvane/gpu/gpu_context.h"

namespace zelvane::frame_render {

// RGBA in 0..1. "" is opaque black, exactly "transparent" is (0, 0, 0, 0);
// otherwise one leading "#" is dropped and 6 or 8 bytes are read as hex pairs
// (two digits in either case, or "+" and one digit); any other length is
// opaque black. An unreadable colour pair reads 0, an unreadable alpha 255.
// Never fails.
[[nodiscard]] std::array<float, 4> parse_background_color(std::string_view text) noexcept;

inline constexpr std::string_view kReadbackLockPoisoned = "readback scratch lock poisoned";

// The texture as tight RGBA8 rows, top first, in `out` (exactly width x height
// x 4 bytes whatever it held). Readbacks of every renderer in the process run
// one at a time under one lock ("readback scratch lock poisoned"); a zero
// width or height fails with "cannot read back an empty frame".
[[nodiscard]] std::expected<void, std::string> read_back_texture(gpu::GpuContext& context,
                                                                 const gpu::GpuTexture& texture,
                                                                 std::vector<std::uint8_t>& out);
// The planes into `out` (Y, U, V; resized to their sum), under the same lock.
[[nodiscard]] std::expected<void, std::string> read_back_planes(gpu::GpuContext& context,
                                                                const compositor::FramePlanes& planes,
                                                                std::vector<std::uint8_t>& out);

}  // namespace zelvane::frame_render
