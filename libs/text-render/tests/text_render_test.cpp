/*
 * Draws short texts with one bundled font and checks colours, layout numbers, alignment, caching,
 * glyph fallback, clipping and refusals. Most tests turn a JSON object into a ParamMap, render it
 * for a frame height and read the raster's bytes, four to a pixel and row after row. Some also
 * load the font file directly, so that measured line widths can predict raster widths. The font
 * cache outlives a single test, so tests that count its entries compare with the size at their own
 * start.
 */
#include "zelvane/text_render/text_render.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

namespace zelvane::text_render {
namespace {

namespace fs = std::filesystem;

// Every test sees one font database: the bundled font alone, through a
// fontconfig file of the tests' own, set before the database is first built.
const bool test_font_config = [] {
  // The process id keeps test processes running side by side from sharing one config file and
  // cache directory.
  const fs::path dir = fs::temp_directory_path() / ("zelvane-text-render-fc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path conf = dir / "fonts.conf";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the environment variable names it.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << ZELVANE_TEST_DATA
                      << "/fonts</dir>\n<cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  // The lambda runs for its side effects; the bool only makes it an initialiser, which runs ahead
  // of the test bodies.
  return true;
}();

// A braced list of pairs with string keys arrives as a JSON object. An empty {} arrives as null,
// which iterates as nothing and gives an empty map.
ParamMap params(const nlohmann::json& object) {
  ParamMap map;
  for (const auto& [key, value] : object.items()) map.emplace(key, value);
  return map;
}

// A file that cannot be opened gives an empty vector, which TextFont::load refuses, so the
// callers' ASSERT_TRUE(font) reports it.
std::shared_ptr<const std::vector<std::uint8_t>> bundled_font_bytes() {
  std::ifstream in(std::string(ZELVANE_TEST_DATA) + "/fonts/LiberationSans-Regular.ttf", std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
}

// Channel bytes as they lie in the raster, with colour already multiplied by alpha.
struct Rgba {
  std::uint8_t r, g, b, a;
};

// Needs x < width and y < height, as nothing is checked here. In an image 10 wide, (2, 1) is pixel
// 12, at byte 48. Widening y first keeps the product out of 32-bit arithmetic.
Rgba pixel(const RasterImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The pixel with the largest alpha, which for a big stem is fully covered.
Rgba densest_pixel(const RasterImage& image) {
  Rgba best{0, 0, 0, 0};
  // The strict comparison keeps the first of equal alphas, and a fully transparent image returns
  // the initial zeros.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] > best.a)
      best = {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
  }
  return best;
}

bool all_zero(const RasterImage& image) {
  for (std::uint8_t b : image.pixels) {
    if (b != 0) return false;
  }
  return true;
}

// The mean x of the inked pixels of rows [y0, y1).
double ink_centre_x(const RasterImage& image, std::uint32_t y0, std::uint32_t y1) {
  double sum = 0;
  double weight = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Alpha is the weight, so a half-covered edge pixel pulls half as hard as a full one: alphas
      // 255 at x = 2 and 255 at x = 4 give 3.
      sum += x * pixel(image, x, y).a;
      weight += pixel(image, x, y).a;
    }
  }
  // Without ink there is no mean; -1 is a value no column has.
  return weight > 0 ? sum / weight : -1;
}

TEST(TextColor, ParsesByBytePosition) {
  struct Row {
    const char* text;
    TextColor expected;
  };
  // One leading "#" is dropped, then the byte count decides: 6 bytes are an opaque RGB, 8 add
  // alpha, and the other lengths listed give opaque white. A colour pair that is not hex becomes
  // 0, while "+f" is read as a signed number, 15.
  const Row rows[] = {
      {"", {255, 255, 255, 255}},
      {"transparent", {0, 0, 0, 0}},
      {"Transparent", {255, 255, 255, 255}},  // 11 bytes: neither 6 nor 8
      {"#ff000080", {255, 0, 0, 128}},
      {"ff0000", {255, 0, 0, 255}},
      {"#FFa0B1", {255, 160, 177, 255}},
      {"#fff", {255, 255, 255, 255}},
      {"#gg0000", {0, 0, 0, 255}},
      {"#112233zz", {17, 34, 51, 255}},  // an invalid alpha pair is opaque
      {"#+f+a+1", {15, 10, 1, 255}},
      {"##ff0000", {255, 255, 255, 255}},  // only one "#" is dropped: 7 bytes
      {"#\xc3\xa9"
       "0000",
       {0, 0, 0, 255}},  // a pair inside a multi-byte character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const TextColor c = parse_text_color_text(row.text);
    EXPECT_EQ(c.r, row.expected.r);
    EXPECT_EQ(c.g, row.expected.g);
    EXPECT_EQ(c.b, row.expected.b);
    EXPECT_EQ(c.a, row.expected.a);
  }
  // The JSON entry point takes a pointer; a value that is not a string and an absent value both
  // give opaque white.
  const nlohmann::json number = 5;
  EXPECT_EQ(parse_text_color(&number), (TextColor{255, 255, 255, 255}));
  EXPECT_EQ(parse_text_color(nullptr), (TextColor{255, 255, 255, 255}));
}

// Each value but the family has the wrong JSON kind or an unknown word. "Right" fails because the
// alignment words are matched with their case.
TEST(TextProperties, WrongKindsTakeDefaults) {
  const TextProperties p = read_text_properties(params({{"content", 7},
                                                        {"fontSize", "24"},
                                                        {"lineHeight", true},
                                                        {"textAlign", "Right"},
                                                        {"fontFamily", "  Serif Name \t"}}));
  EXPECT_EQ(p.content, "");
  EXPECT_EQ(p.font_size, 15.0f);
  EXPECT_EQ(p.line_height, 1.2f);
  EXPECT_EQ(p.align, TextAlign::center);
  EXPECT_EQ(p.font_family, "Serif Name");
  EXPECT_EQ(read_text_properties(params({{"textAlign", "right"}})).align, TextAlign::right);
  EXPECT_EQ(read_text_properties(params({{"textAlign", "left"}})).align, TextAlign::left);
  // An integer JSON number is accepted as well as a floating one.
  EXPECT_EQ(read_text_properties(params({{"fontSize", 12}})).font_size, 12.0f);
}

TEST(TextRender, LayoutNumbersFollowTheFrameHeight) {
  const auto font = TextFont::load(bundled_font_bytes());
  ASSERT_TRUE(font);
  // Two lines of pitch 10 * 1.5 at glyphs 10 pixels from ascender to descender line.
  const auto raster = render_text_element(params({{"content", "A\n"}, {"fontSize", 10}, {"lineHeight", 1.5}}), 90);
  ASSERT_TRUE(raster);
  // The text after the final newline counts as a line although it is empty: 2 lines * 15 pixels =
  // 30.
  EXPECT_EQ(raster->height, 30u);
  const float a_width = measure_text_line(*font, 10.0f, "A");
  EXPECT_EQ(raster->width, static_cast<std::uint32_t>(std::ceil(a_width)));
  EXPECT_EQ(raster->pixels.size(), std::size_t{raster->width} * raster->height * 4);
  // The glyph scale counts ascender to descender, not the em.
  EXPECT_NEAR(measure_text_line(*font, 2288.0f, "A"), 2288.0f * 1366.0f / (font->ascender() - font->descender()), 1e-2);

  // fontSize 0: glyphs at one pixel, a canvas one pixel high.
  const auto tiny = render_text_element(params({{"content", "Hello"}, {"fontSize", 0}}), 1080);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->height, 1u);
  // A frame height of 0 counts as 1; 15 is the default size.
  const auto zero_frame = render_text_element(params({{"content", "A"}}), 0);
  const auto one_frame = render_text_element(params({{"content", "A"}}), 1);
  ASSERT_TRUE(zero_frame && one_frame);
  EXPECT_EQ(zero_frame->pixels, one_frame->pixels);
  // A leading space stays part of the layout.
  const auto spaced = render_text_element(params({{"content", " A"}, {"fontSize", 10}}), 90);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->width, static_cast<std::uint32_t>(std::ceil(measure_text_line(*font, 10.0f, " A"))));
  // Both rasters hold an "A" of the same size, so the extra width comes from the space alone.
  EXPECT_GT(spaced->width, raster->width);
}

TEST(TextRender, BlankContentGivesNoRaster) {
  // Blank means Unicode white space, not just ASCII: the last string is a tab and an ideographic
  // space. Newlines do not make a text visible either.
  for (const char* content : {"", "   ", " \n \n", "\t\u3000"}) {
    SCOPED_TRACE(content);
    EXPECT_FALSE(render_text_element(params({{"content", content}}), 1080));
  }
  EXPECT_FALSE(render_text_element(params({}), 1080));
}

TEST(TextRender, ColoursArePremultiplied) {
  struct Row {
    const char* color;
    Rgba full;
  };
  // Expected values are premultiplied: "#ff000080" has alpha 128, so its red is 255 * 128 / 255 =
  // 128.
  const Row rows[] = {
      {"#ff000080", {128, 0, 0, 128}},
      {"ff0000", {255, 0, 0, 255}},
      {"#fff", {255, 255, 255, 255}},
      {"#gg0000", {0, 0, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.color);
    const auto raster = render_text_element(params({{"content", "I"}, {"fontSize", 90}, {"color", row.color}}), 90);
    ASSERT_TRUE(raster);
    const Rgba p = densest_pixel(*raster);
    EXPECT_EQ(p.r, row.full.r);
    EXPECT_EQ(p.g, row.full.g);
    EXPECT_EQ(p.b, row.full.b);
    EXPECT_EQ(p.a, row.full.a);
    // Partly covered pixels carry colour times coverage.
    for (std::size_t i = 0; i < raster->pixels.size(); i += 4) {
      // A premultiplied channel cannot exceed its alpha, whatever the coverage. Unmultiplied red
      // would stay at 255 on the faint edge pixels and fail here.
      ASSERT_LE(raster->pixels[i], raster->pixels[i + 3]);
    }
  }
  // Invisible text still yields a raster, filled with zeros; only blank content yields none.
  const auto clear = render_text_element(params({{"content", "I"}, {"fontSize", 90}, {"color", "transparent"}}), 90);
  ASSERT_TRUE(clear);
  EXPECT_TRUE(all_zero(*clear));
}

TEST(TextRender, AlignmentPlacesEachLineAgainstTheWidest) {
  // "WWWW" sets the canvas width and the narrow "i" shows where the second line went. Two lines of
  // 30 pixels make 60 rows, so the lower half, rows 30 to 59, belongs to the "i".
  auto second_line_centre = [](const char* align) {
    const auto raster = render_text_element(
        params({{"content", "WWWW\ni"}, {"fontSize", 30}, {"lineHeight", 1.0}, {"textAlign", align}}), 90);
    // A fatal ASSERT needs a function returning void, and this lambda returns a pair.
    EXPECT_TRUE(raster);
    return std::pair{ink_centre_x(*raster, raster->height / 2, raster->height), double(raster->width)};
  };
  const auto [right, width] = second_line_centre("right");
  const auto [left, w1] = second_line_centre("left");
  const auto [centre, w2] = second_line_centre("center");
  const auto [capital, w3] = second_line_centre("Right");
  EXPECT_GT(right, width * 0.85);
  EXPECT_LT(left, width * 0.15);
  EXPECT_NEAR(centre, width * 0.5, width * 0.05);
  // The unknown word "Right" falls back to centring, so the two results match exactly.
  EXPECT_DOUBLE_EQ(capital, centre);
}

TEST(TextRender, FamiliesFallBackToSansSerifAndAreTrimmedForTheCache) {
  const std::size_t before = text_font_cache_size();
  const auto named = render_text_element(params({{"content", "Ag"}, {"fontFamily", "  Liberation Sans "}}), 360);
  const auto trimmed = render_text_element(params({{"content", "Ag"}, {"fontFamily", "Liberation Sans"}}), 360);
  ASSERT_TRUE(named && trimmed);
  EXPECT_EQ(named->pixels, trimmed->pixels);
  // The padded and the plain name share one entry, so the key is the trimmed name.
  EXPECT_EQ(text_font_cache_size(), before + 1);
  // A family the database does not list is drawn with the sans-serif match.
  const auto missing = render_text_element(params({{"content", "Ag"}, {"fontFamily", "No Such Family"}}), 360);
  const auto sans = render_text_element(params({{"content", "Ag"}}), 360);
  // The machine's own serif family is not in the tests' database either.
  const auto system_only = render_text_element(params({{"content", "Ag"}, {"fontFamily", "Liberation Serif"}}), 360);
  ASSERT_TRUE(missing && sans && system_only);
  EXPECT_EQ(missing->pixels, named->pixels);
  EXPECT_EQ(system_only->pixels, named->pixels);
  EXPECT_EQ(sans->pixels, named->pixels);
}

// The lower-case spelling is used by no other test here and is cached apart from "Liberation
// Sans", so the entry is new even when the test above has already run.
TEST(TextRender, ConcurrentFirstUseOfAFamilyEntersItOnce) {
  const std::size_t before = text_font_cache_size();
  bool ok[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own array element, so the flags need no lock.
  for (bool& flag : ok) {
    threads.emplace_back([&flag] {
      flag = render_text_element(params({{"content", "Hi"}, {"fontFamily", "liberation sans"}}), 720).has_value();
    });
  }
  // Joining comes before the flags and the cache size are read, so all writes are finished and
  // visible.
  for (auto& t : threads) t.join();
  for (bool flag : ok) EXPECT_TRUE(flag);
  EXPECT_EQ(text_font_cache_size(), before + 1);
}

TEST(TextRender, UnmappedCharactersUseGlyphZero) {
  const auto font = TextFont::load(bundled_font_bytes());
  ASSERT_TRUE(font);
  const float a = measure_text_line(*font, 100.0f, "\xEE\x80\x80");      // U+E000
  const float b = measure_text_line(*font, 100.0f, "\xF3\xB0\x80\x80");  // U+F0000
  EXPECT_GT(a, 0.0f);
  // Two unrelated private-use characters, three and four bytes long in UTF-8, get the same width
  // because both become glyph 0.
  EXPECT_EQ(a, b);
  // Glyph 0 has an outline in this font, so it is drawn.
  const auto raster = render_text_element(params({{"content", "\xEE\x80\x80"}, {"fontSize", 40}}), 90);
  ASSERT_TRUE(raster);
  EXPECT_FALSE(all_zero(*raster));
}

TEST(TextRender, GlyphsReachingOutOfTheCanvasAreClipped) {
  // "j" hangs left of its pen and accents rise above the ascender line: the
  // pixels outside the canvas are dropped, nothing else changes.
  for (const char* content : {"j", "\xC3\x85\xC3\x89j", "jjj\nj"}) {
    SCOPED_TRACE(content);
    // The line pitch is 60 * 0.3 = 18 pixels while the glyphs are 60 pixels tall, so much of each
    // glyph lies outside the canvas.
    const auto raster = render_text_element(params({{"content", content}, {"fontSize", 60}, {"lineHeight", 0.3}}), 90);
    ASSERT_TRUE(raster);
    EXPECT_FALSE(all_zero(*raster));
  }
}

TEST(TextRender, CanvasesOf4GiBOrMoreAndDegenerateFontsGiveNoRaster) {
  // The default line height makes 1'200'000 rows; at four bytes a pixel, a width of only 1000
  // would already pass 4 GiB.
  EXPECT_FALSE(render_text_element(params({{"content", "A"}, {"fontSize", 1e6}}), 90));
  EXPECT_FALSE(render_text_element(params({{"content", "A"}, {"fontSize", 1e30}}), 4'000'000'000u));
  // Just below the limit in width still draws: a wide single line, one pixel high.
  EXPECT_TRUE(render_text_element(params({{"content", "A"}, {"fontSize", 2000}, {"lineHeight", 0.0}}), 90));

  // The same font with its ascender set equal to its descender.
  auto bytes = *bundled_font_bytes();
  // Font files store numbers with the high byte first: 0x01, 0xF4 reads as 256 + 244 = 500.
  const auto be16 = [&](std::size_t at) { return std::size_t(bytes[at]) << 8 | bytes[at + 1]; };
  const std::size_t tables = be16(4);
  bool patched = false;
  for (std::size_t i = 0; i < tables; ++i) {
    // The table directory follows a 12-byte header in 16-byte records, so record 1 starts at byte
    // 28.
    const std::size_t entry = 12 + i * 16;
    if (std::string(bytes.begin() + entry, bytes.begin() + entry + 4) != "hhea") continue;
    // The table's offset is a 32-bit field 8 bytes into the record, put together from two 16-bit
    // halves.
    const std::size_t offset = be16(entry + 8) << 16 | be16(entry + 10);
    for (std::size_t field : {offset + 4, offset + 6}) {  // ascender, descender
      bytes[field] = 0x01;
      bytes[field + 1] = 0xF4;  // 500
    }
    patched = true;
  }
  // Without this check a font lacking the table would go on unpatched, and the next expectation
  // would test the wrong thing.
  ASSERT_TRUE(patched);
  // Equal ascender and descender leave a height of 0, by which no glyph scale can be computed.
  EXPECT_FALSE(TextFont::load(std::make_shared<const std::vector<std::uint8_t>>(bytes)));
  EXPECT_FALSE(TextFont::load(std::make_shared<const std::vector<std::uint8_t>>()));
  EXPECT_FALSE(TextFont::load(std::make_shared<const std::vector<std::uint8_t>>(100, std::uint8_t{7})));
}

}  // namespace
}  // namespace zelvane::text_render
