/*
 * Wraps an HTML fragment and its CSS in an SVG foreignObject, has librsvg render that document
 * onto a cairo surface, and converts the result to tightly packed RGBA bytes. A request first
 * looks in a process-wide cache keyed on both texts; on a miss it bumps a counter, renders and
 * stores a copy. A failed render gives zeroed pixels and is cached like any other result, so the
 * same texts are not tried again while that entry stays.
 */
#include "zelvane/frame_render/htmlcss_raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <atomic>

#include "zelvane/render_resolve/lru_byte_cache.h"

namespace zelvane::frame_render {
namespace {

// The product starts in std::size_t, so it is not computed in a narrower type.
constexpr std::size_t raster_bytes = std::size_t{htmlcss_raster_side} * htmlcss_raster_side * 4;

using RasterCache = render_resolve::LruByteCache<std::string, std::hash<std::string>>;

RasterCache& raster_cache() {
  // Constructed on the first call, which the language makes thread-safe, and shared by the whole
  // process from then on.
  static RasterCache cache(64, 64 * raster_bytes);
  return cache;
}

std::atomic<std::size_t> renderings{0};

// Tells pairs apart exactly: the CSS length, then both texts.
std::string cache_key(std::string_view html, std::string_view css) {
  // The length shows where the CSS ends: CSS "ab" with HTML "c" gives "2:abc", CSS "a" with HTML
  // "bc" gives "1:abc". Without it both would share one entry.
  std::string key = std::to_string(css.size());
  key += ':';
  key += css;
  key += html;
  return key;
}

// Renders the document into premultiplied RGBA; all zero when it does not
// parse or convert. The handle is made from memory with no base file, so a
// reference to another file has nothing to resolve against and is refused;
// libxml2's default limits stay on.
std::vector<std::uint8_t> render_document(const std::string& document) {
  std::vector<std::uint8_t> pixels(raster_bytes, 0);
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(), &error);
  if (handle == nullptr) {
    if (error != nullptr) g_error_free(error);
    return pixels;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(htmlcss_raster_side),
                                                        static_cast<int>(htmlcss_raster_side));
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0.0, 0.0, double(htmlcss_raster_side), double(htmlcss_raster_side)};
  // GLib wants the error pointer null on entry; it still is, because creating the handle
  // succeeded.
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  cairo_destroy(cr);
  // Pending drawing must reach the image memory before the bytes are read directly.
  cairo_surface_flush(surface);
  // Cairo reports a failed surface through its status, not a null pointer, so that case ends here
  // with the pixels still zero.
  if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Source rows may carry padding, so they advance by the stride, while the output rows are
    // packed.
    const int stride = cairo_image_surface_get_stride(surface);
    // ARGB32 is one native-endian 32-bit word per pixel, alpha in the top byte.
    for (std::uint32_t y = 0; y < htmlcss_raster_side; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
      std::uint8_t* out = pixels.data() + std::size_t{y} * htmlcss_raster_side * 4;
      for (std::uint32_t x = 0; x < htmlcss_raster_side; ++x) {
        const std::uint32_t argb = row[x];
        // Shifting the word picks channels whatever the byte order: 0x80402010 comes out as 40 20
        // 10 80.
        out[x * 4] = static_cast<std::uint8_t>(argb >> 16);
        out[x * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
        out[x * 4 + 2] = static_cast<std::uint8_t>(argb);
        out[x * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
      }
    }
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return pixels;
}

}  // namespace

std::string htmlcss_svg_document(std::string_view html_content, std::string_view css_content) {
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\"><foreignObject width=\"512\" "
      "height=\"512\"><div xmlns=\"http://www.w3.org/1999/xhtml\" style=\"width:512px;height:512px;display:flex;"
      "align-items:center;justify-content:center;background:transparent;\"><style>";
  doc += css_content;
  doc += "</style>";
  doc += html_content;
  doc += "</div></foreignObject></svg>";
  return doc;
}

RasterImage render_htmlcss_element(std::string_view html_content, std::string_view css_content) {
  RasterImage raster;
  raster.width = htmlcss_raster_side;
  raster.height = htmlcss_raster_side;
  const std::string key = cache_key(html_content, css_content);
  if (render_resolve::SharedBytes hit = raster_cache().find(key)) {
    // The caller gets its own copy, so changing it cannot touch the cached bytes.
    raster.pixels = *hit;
    return raster;
  }
  // Counts misses only. Lookup and insert are separate steps, so two threads missing on one key
  // both render and both count.
  renderings.fetch_add(1, std::memory_order_relaxed);
  raster.pixels = render_document(htmlcss_svg_document(html_content, css_content));
  raster_cache().insert(key, std::make_shared<const std::vector<std::uint8_t>>(raster.pixels));
  return raster;
}

std::size_t htmlcss_raster_cache_size() { return raster_cache().stats().entries; }
std::size_t htmlcss_render_count() { return renderings.load(std::memory_order_relaxed); }
// The render count is left as it is.
void clear_htmlcss_raster_cache() { raster_cache().clear(); }

}  // namespace zelvane::frame_render
