#pragma once
// The HTML/CSS rasteriser: an htmlcss element's two texts wrapped in a fixed
// 512 x 512 SVG document (the HTML inside a foreignObject) and rendered from
// memory, with no base file, into a transparent raster.
//
// The SVG renderer draws the graphics elements it knows and skips
// foreignObject, so ordinary HTML and CSS give an all-zero raster (what that
// shows on the frame is the caller's choice); text that closes the
// foreignObject early is drawn as the plain SVG it injects. A document that
// does not parse gives the all-zero raster too. External references have no
// base to resolve against and are refused.
//
// Rasters are kept in a process-wide cache of 64 entries (64 MiB) keyed by
// the pair of texts, least recently used evicted first; a hit returns a
// separately owned copy. Safe to call from several threads at once: the
// cache's mutex is held only for a look-up or an entry, and each rendering
// uses its own renderer objects.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvane/text_render/raster_image.h"

namespace zelvane::frame_render {

using text_render::RasterImage;

inline constexpr std::uint32_t htmlcss_raster_side = 512;

// Always 512 x 512, 1,048,576 bytes of premultiplied RGBA8; never fails.
[[nodiscard]] RasterImage render_htmlcss_element(std::string_view html_content, std::string_view css_content);

// The document rendered for a pair of texts (one line, texts inserted verbatim).
[[nodiscard]] std::string htmlcss_svg_document(std::string_view html_content, std::string_view css_content);

// Cache inspection for tests: the entry count, and how many renderings
// (cache misses) the process has done.
[[nodiscard]] std::size_t htmlcss_raster_cache_size();
[[nodiscard]] std::size_t htmlcss_render_count();
void clear_htmlcss_raster_cache();

}  // namespace zelvane::frame_render
