#pragma once
// Helpers shared by the sources of the text rasteriser.

#include <string_view>

namespace zelvane::text_render {

// True when the text holds only White_Space code points (or nothing).
[[nodiscard]] bool is_blank_text(std::string_view text);

}  // namespace zelvane::text_render
