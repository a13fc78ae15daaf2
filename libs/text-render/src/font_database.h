#pragma once
// The process-wide font database (fontconfig) and the cache of font file
// bytes by family key.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::text_render {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The bytes of the font for a trimmed family name (empty: none), from the
// cache or else the database: the named family when fontconfig lists it, else
// fontconfig's "sans-serif" match. Null when no font is found or its file
// cannot be read or is empty.
[[nodiscard]] FontBytes find_font_bytes(const std::string& family);

}  // namespace zelvane::text_render
