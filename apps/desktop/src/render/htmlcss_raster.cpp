/*
 * Wraps an element's HTML and CSS in a 512 by 512 SVG page by way of a foreignObject, and supplies
 * zero-filled square rasters of a fixed side.
 */
#include "zelvane/desktop/render/htmlcss_raster.h"

namespace zelvane::desktop::render {

std::string htmlcss_svg_document(std::string_view html_content, std::string_view css_content) {
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\"><foreignObject width=\"512\" "
      "height=\"512\"><div xmlns=\"http://www.w3.org/1999/xhtml\" style=\"width:512px;height:512px;display:flex;"
      "align-items:center;justify-content:center;background:transparent;\"><style>";
  // Both texts go in verbatim. SVG is XML, so the markup has to be well formed already for the
  // page to parse.
  doc += css_content;
  doc += "</style>";
  doc += html_content;
  doc += "</div></foreignObject></svg>";
  return doc;
}

RasterImage render_htmlcss_element(std::string_view, std::string_view) {
  RasterImage raster;
  raster.width = htmlcss_raster_side;
  raster.height = htmlcss_raster_side;
  // The first factor is widened to size_t so the whole product, four bytes per pixel, is computed
  // at that width.
  raster.pixels.assign(std::size_t{htmlcss_raster_side} * htmlcss_raster_side * 4, 0);
  return raster;
}

std::size_t htmlcss_raster_cache_size() { return 0; }
bool htmlcss_raster_cache_contains(std::string_view, std::string_view) { return false; }
std::size_t htmlcss_render_count() { return 0; }
void clear_htmlcss_raster_cache() {}

}  // namespace zelvane::desktop::render
