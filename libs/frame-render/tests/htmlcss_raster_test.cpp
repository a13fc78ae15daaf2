/*
 * Tests the renderer that turns an HTML text and a CSS text into a 512x512 RGBA raster by way of
 * an SVG document. The texts are pasted unescaped into a fixed template, and markup placed inside
 * its foreignObject yields only transparent pixels. To get visible output, the tests therefore
 * close that element early and draw plain SVG beside it. The raster cache and render counter
 * outlive a single call, so tests that count renders clear the cache first and compare the counter
 * with an earlier reading.
 */
#include "zelvane/frame_render/htmlcss_raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "zelvane/base/test_support.h"

namespace zelvane::frame_render {
namespace {

using base::test::TempDir;

// Also true for an empty buffer, so a size check has to come first where the size matters.
bool all_zero(const RasterImage& raster) {
  return std::all_of(raster.pixels.begin(), raster.pixels.end(), [](std::uint8_t b) { return b == 0; });
}

std::array<int, 4> pixel(const RasterImage& raster, std::uint32_t x, std::uint32_t y) {
  // Rows are tightly packed, four bytes per pixel: at width 512, pixel (25, 5) starts at byte (5 *
  // 512 + 25) * 4 = 10340.
  const std::uint8_t* p = raster.pixels.data() + (std::size_t{y} * raster.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Closes the foreignObject, draws `svg`, and opens a new one for the rest of the template.
std::string injected(std::string_view svg) {
  // The tags opened at the end pair with the template's own closing tags, so the whole document
  // stays well-formed XML.
  return "</div></foreignObject>" + std::string(svg) + "<foreignObject><div>";
}

TEST(HtmlCssRaster, OrdinaryAndMalformedTextsGiveTheAllZeroRaster) {
  clear_htmlcss_raster_cache();
  struct Row {
    const char* html;
    const char* css;
  };
  const Row rows[] = {
      {"", ""},
      {"<h1 style=\"color:red\">Title</h1><p>Body text</p>", "h1 { font-size: 40px; background: blue; }"},
      {"Fish & chips", ""},  // a bare ampersand: not XML
      {"<p>unclosed", "p { color: red }"},
      {"<b>x</i>", ""},  // mismatched closing tag
      {"", "a < b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    const RasterImage raster = render_htmlcss_element(row.html, row.css);
    EXPECT_EQ(raster.width, 512u);
    EXPECT_EQ(raster.height, 512u);
    // 512 * 512 * 4 bytes. A fatal assertion, because the zero check below would pass on an empty
    // buffer.
    ASSERT_EQ(raster.pixels.size(), 1'048'576u);
    EXPECT_TRUE(all_zero(raster));
  }
  // Failed parses are cached like any other raster.
  const std::size_t renders = htmlcss_render_count();
  // The loop already rendered this pair, so the call must be answered without raising the render
  // count.
  EXPECT_TRUE(all_zero(render_htmlcss_element("Fish & chips", "")));
  EXPECT_EQ(htmlcss_render_count(), renders);
}

TEST(HtmlCssRaster, InjectedSvgIsDrawnPremultipliedInRgbaOrder) {
  clear_htmlcss_raster_cache();
  const RasterImage raster = render_htmlcss_element(
      injected("<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff8000\"/>"
               "<rect x=\"20\" y=\"0\" width=\"10\" height=\"10\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>"),
      "");
  EXPECT_EQ(pixel(raster, 5, 5), (std::array<int, 4>{255, 128, 0, 255}));
  const auto half = pixel(raster, 25, 5);
  EXPECT_EQ(half[0], 0);
  // 255 * 0.5 is 127.5, so 127 and 128 both pass; straight alpha would leave blue at 255.
  EXPECT_NEAR(half[2], 128, 1);  // premultiplied: blue times alpha
  EXPECT_NEAR(half[3], 128, 1);
  EXPECT_EQ(pixel(raster, 100, 100), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(HtmlCssRaster, FileReferencesHaveNoBaseAndAreRefused) {
  TempDir dir;
  const std::filesystem::path image = dir.path() / "secret.png";
  {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = 4;
    info.height = 4;
    info.format = PNG_FORMAT_RGBA;
    // 4 * 4 pixels of 4 bytes, opaque white, so a drawn image cannot be mistaken for the all-zero
    // raster.
    const std::vector<std::uint8_t> white(64, 255);
    ASSERT_TRUE(png_image_write_to_file(&info, image.c_str(), 0, white.data(), 0, nullptr));
  }
  // A data reference draws: the injection works, only files are refused.
  std::vector<std::uint8_t> encoded;
  {
    std::ifstream in(image, std::ios::binary);
    encoded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < encoded.size(); i += 3) {
    // Packs three bytes into 24 bits, with zeros for bytes past the end, then cuts them into four
    // 6-bit indexes. The PNG signature's first bytes 89 50 4E give 34, 21, 1, 14, which is "iVBO".
    const std::uint32_t n = std::uint32_t{encoded[i]} << 16 | (i + 1 < encoded.size() ? encoded[i + 1] << 8 : 0) |
                            (i + 2 < encoded.size() ? encoded[i + 2] : 0);
    base64 += alphabet[n >> 18 & 63];
    base64 += alphabet[n >> 12 & 63];
    // One leftover byte ends in "==", two leftover bytes in a single "=".
    base64 += i + 1 < encoded.size() ? alphabet[n >> 6 & 63] : '=';
    base64 += i + 2 < encoded.size() ? alphabet[n & 63] : '=';
  }
  const RasterImage inline_image = render_htmlcss_element(
      injected("<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" href=\"data:image/png;base64," + base64 + "\"/>"),
      "");
  EXPECT_EQ(pixel(inline_image, 32, 32), (std::array<int, 4>{255, 255, 255, 255}));

  const std::string uri = "file://" + image.string();
  // A file URI, a plain path and a bare name, each in the same element that drew white above.
  for (const std::string& href : {uri, image.string(), std::string("secret.png")}) {
    SCOPED_TRACE(href);
    const RasterImage raster = render_htmlcss_element(
        injected("<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" href=\"" + href + "\"/>"), "");
    EXPECT_TRUE(all_zero(raster));
  }
}

TEST(HtmlCssRaster, CacheKeepsSixtyFourPairsLeastRecentlyUsedFirst) {
  clear_htmlcss_raster_cache();
  const std::size_t start = htmlcss_render_count();
  const RasterImage first = render_htmlcss_element("<p>one</p>", "p{}");
  const RasterImage again = render_htmlcss_element("<p>one</p>", "p{}");
  EXPECT_EQ(htmlcss_render_count(), start + 1);
  EXPECT_EQ(first.pixels, again.pixels);
  // Both rasters are alive here, so differing addresses prove that a cache hit hands out its own
  // pixel buffer.
  EXPECT_NE(first.pixels.data(), again.pixels.data());
  // Swapped texts are another pair.
  (void)render_htmlcss_element("p{}", "<p>one</p>");
  EXPECT_EQ(htmlcss_render_count(), start + 2);
  EXPECT_EQ(htmlcss_raster_cache_size(), 2u);

  clear_htmlcss_raster_cache();
  auto html = [](int i) { return "<p>" + std::to_string(i) + "</p>"; };
  for (int i = 0; i < 64; ++i) (void)render_htmlcss_element(html(i), "");
  EXPECT_EQ(htmlcss_raster_cache_size(), 64u);
  // Pair 0 is used again, so pair 1 is now the oldest and the 65th pair evicts it.
  const std::size_t before = htmlcss_render_count();
  (void)render_htmlcss_element(html(0), "");
  EXPECT_EQ(htmlcss_render_count(), before);
  (void)render_htmlcss_element(html(64), "");
  EXPECT_EQ(htmlcss_raster_cache_size(), 64u);
  (void)render_htmlcss_element(html(0), "");
  // Only pair 64 was rendered since the reading; pair 0 survived because its reuse made it recent.
  EXPECT_EQ(htmlcss_render_count(), before + 1);
  (void)render_htmlcss_element(html(1), "");
  // Pair 1 was evicted, so it renders again and pushes out another pair, keeping the size at 64.
  EXPECT_EQ(htmlcss_render_count(), before + 2);
  EXPECT_EQ(htmlcss_raster_cache_size(), 64u);
}

TEST(HtmlCssRaster, TheDocumentWrapsTheTextsVerbatim) {
  // The CSS lands in a style element ahead of the HTML, and the entity stays as written.
  EXPECT_EQ(htmlcss_svg_document("<b>&amp;</b>", "b{color:red}"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\"><foreignObject width=\"512\" "
            "height=\"512\"><div xmlns=\"http://www.w3.org/1999/xhtml\" style=\"width:512px;height:512px;"
            "display:flex;align-items:center;justify-content:center;background:transparent;\"><style>b{color:red}"
            "</style><b>&amp;</b></div></foreignObject></svg>");
}

}  // namespace
}  // namespace zelvane::frame_render
