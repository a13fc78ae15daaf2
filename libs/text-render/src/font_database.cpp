/*
 * Turns a family name into the bytes of a font file, looking first in a map shared by the whole
 * process and then asking fontconfig. A miss looks up a path for the family itself, falls back to
 * the sans-serif match, reads the file and enters the bytes under the requested key. The map and
 * the database have separate mutexes that are never held together, so a slow query or file read
 * does not hold up look-ups of fonts already loaded. A failure returns null and is not entered, so
 * the next call for that key tries again.
 */
#include "font_database.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "zelvane/text_render/text_render.h"

namespace zelvane::text_render {
namespace {

constexpr std::string_view sans_serif_key = "__sans-serif__";

// fontconfig's configuration, loaded once with the fonts it names. Queries go
// through one mutex: a configuration may rescan its folders when queried.
class FontDatabase {
 public:
  // The local static is constructed once even when threads race here, and not before the first
  // cache miss needs it.
  static FontDatabase& instance() {
    static FontDatabase database;
    return database;
  }

  // The font file of the best upright, regular, normal-width face of a family
  // that the database lists; absent when it lists none.
  std::optional<std::string> listed_family_file(const std::string& family) {
    std::lock_guard lock(mutex_);
    if (config_ == nullptr) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The listed patterns carry just the properties named here, so whatever face_distance reads
    // must be in this set.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(config_, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::optional<std::string> best;
    long best_score = 0;
    if (set != nullptr) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        const long score = face_distance(set->fonts[i]);
        // The strict comparison keeps the first of equally distant faces; best_score means nothing
        // until best is set.
        if (!best || score < best_score) {
          // Copies the path, because file points into the set that is destroyed below.
          best = reinterpret_cast<const char*>(file);
          best_score = score;
        }
      }
      FcFontSetDestroy(set);
    }
    return best;
  }

  // The font file of fontconfig's match for sans-serif at weight 400, normal
  // width, upright.
  std::optional<std::string> sans_serif_file() {
    std::lock_guard lock(mutex_);
    if (config_ == nullptr) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    // Both substitutions must come before FcFontMatch, which expects a completed pattern. The
    // style values are added earlier so that the configuration's rules see them.
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    std::optional<std::string> file_name;
    if (match != nullptr) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        file_name = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    return file_name;
  }

 private:
  FontDatabase() : config_(FcInitLoadConfigAndFonts()) {}

  // How far a face is from weight 400, upright and normal width: slant counts
  // most, then weight, then width; face 0 of a collection first on ties.
  static long face_distance(const FcPattern* face) {
    // A property that the face lacks leaves its preset value, and so adds no distance.
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
    int index = 0;
    FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(face, FC_SLANT, 0, &slant);
    FcPatternGetInteger(face, FC_WIDTH, 0, &width);
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    // The factors keep the criteria from overlapping: a bold upright face (weight 200 against 80)
    // scores 120,000, an italic regular one (slant 100) 100,000,000, so bold upright wins.
    // Doubling the width leaves the lowest unit for the collection index.
    return std::labs(slant - FC_SLANT_ROMAN) * 1'000'000L + std::labs(weight - FC_WEIGHT_REGULAR) * 1'000L +
           std::labs(width - FC_WIDTH_NORMAL) * 2L + (index != 0 ? 1 : 0);
  }

  std::mutex mutex_;
  FcConfig* config_;  // lives until exit
};

struct FontCache {
  std::mutex mutex;
  std::unordered_map<std::string, FontBytes> fonts;
};

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

FontBytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.empty()) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

// The cache lock is released during the search, so two threads that miss the same key may both
// read the file. The later entry replaces the earlier, whose bytes live on through the shared
// pointer its caller holds. An unlisted family is entered under its own name with the sans-serif
// bytes, which spares it another query but stores those bytes once per such name.
FontBytes find_font_bytes(const std::string& family) {
  const std::string key = family.empty() ? std::string(sans_serif_key) : family;
  FontCache& cache = font_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.fonts.find(key); it != cache.fonts.end()) return it->second;
  }
  FontDatabase& database = FontDatabase::instance();
  std::optional<std::string> file;
  if (!family.empty()) file = database.listed_family_file(family);
  if (!file) file = database.sans_serif_file();
  if (!file) return nullptr;
  FontBytes bytes = read_file(*file);
  if (!bytes) return nullptr;
  std::lock_guard lock(cache.mutex);
  cache.fonts.insert_or_assign(key, bytes);
  return bytes;
}

std::size_t text_font_cache_size() {
  FontCache& cache = font_cache();
  std::lock_guard lock(cache.mutex);
  return cache.fonts.size();
}

}  // namespace zelvane::text_render
