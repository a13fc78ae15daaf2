/*
 * Turns an image path into decoded pixels and keeps the results in one mutex-guarded, process-wide
 * cache. A caller first derives a signature from the path and the file's metadata, then passes
 * both to the decoder, which looks in the cache and on a miss picks a format from the extension,
 * reads the file, decodes it and stores the result. Because modification time and size feed the
 * signature, a changed timestamp or size leads to a fresh decode without any explicit
 * invalidation.
 */
#include "zelvane/image_decode/image_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zelvane/base/file_io.h"
#include "zelvane/base/lru_cache.h"
#include "zelvane/base/siphash.h"

namespace zelvane::image_decode {
namespace {

// The process-wide cache of decoded images, weighed by their pixel bytes.
class DecodedImageCache {
 public:
  std::optional<DecodedImage> find(std::uint64_t signature) {
    std::lock_guard lock(mutex_);
    const DecodedImage* image = images_.find(signature);
    // The pointer refers to an entry inside the cache, so the image is copied out while the lock
    // is still held; another thread could evict the entry afterwards.
    if (image == nullptr) return std::nullopt;
    return *image;
  }

  void insert(std::uint64_t signature, const DecodedImage& image) {
    if (!image.pixels) return;
    // Declared before the lock so that it is destroyed after it: the images handed back by the
    // insert are released once the mutex is free, and other threads don't wait for that.
    std::vector<DecodedImage> leaving;
    std::lock_guard lock(mutex_);
    leaving = images_.insert(signature, image);
  }

  DecodedImageCacheStats stats() {
    std::lock_guard lock(mutex_);
    return {images_.stats().entries, images_.stats().weight};
  }

  bool contains(std::uint64_t signature) {
    std::lock_guard lock(mutex_);
    return images_.contains(signature);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    images_.clear();
  }

 private:
  struct PixelBytes {
    // Dereferences pixels unchecked, which relies on insert() turning away images without any.
    std::uint64_t operator()(const DecodedImage& image) const { return image.pixels->size(); }
  };
  std::mutex mutex_;
  base::LruCache<std::uint64_t, DecodedImage, PixelBytes> images_{
      base::LruLimits{.max_weight = decoded_image_cache_budget}};
};

DecodedImageCache& cache() {
  static DecodedImageCache instance;
  return instance;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<ImageFormat> image_format_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".png" and "photo." both give no
  // format, while "a.b/shot.old.PNG" yields "PNG", lowercased below to "png".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  static const std::unordered_map<std::string, ImageFormat> formats = {
      {"png", ImageFormat::png},    {"apng", ImageFormat::png},   {"jpg", ImageFormat::jpeg},
      {"jpeg", ImageFormat::jpeg},  {"jfif", ImageFormat::jpeg},  {"gif", ImageFormat::gif},
      {"webp", ImageFormat::webp},  {"tif", ImageFormat::tiff},   {"tiff", ImageFormat::tiff},
      {"tga", ImageFormat::tga},    {"dds", ImageFormat::dds},    {"bmp", ImageFormat::bmp},
      {"ico", ImageFormat::ico},    {"hdr", ImageFormat::hdr},    {"exr", ImageFormat::exr},
      {"pbm", ImageFormat::netpbm}, {"pam", ImageFormat::netpbm}, {"ppm", ImageFormat::netpbm},
      {"pgm", ImageFormat::netpbm}, {"pnm", ImageFormat::netpbm}, {"ff", ImageFormat::farbfeld},
      {"qoi", ImageFormat::qoi},    {"avif", ImageFormat::avif},
  };
  auto it = formats.find(ext);
  if (it == formats.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> file_signature(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  // Times before the epoch would wrap when cast to unsigned, so they all hash as zero seconds and
  // zero nanoseconds.
  if (st.st_mtim.tv_sec >= 0) {
    seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  }
  base::SipHasher13 hasher;
  hasher.write(path);
  // 0xFF never occurs in UTF-8 text, so it marks where a UTF-8 path ends and the fixed-width
  // fields begin.
  hasher.write_u8(0xFF);
  hasher.write_u64_le(seconds);
  hasher.write_u32_le(nanos);
  hasher.write_u64_le(static_cast<std::uint64_t>(st.st_size));
  return hasher.finish();
}

std::expected<DecodedImage, std::string> decode_image_file(std::string_view path, std::uint64_t signature) {
  // A hit returns before the path is looked at, so the signature must belong to this path's
  // current content.
  if (auto hit = cache().find(signature)) return *hit;
  const std::string path_text(path);
  auto fail = [&](const std::string& cause) {
    return std::unexpected("failed to load image " + path_text + ": " + cause);
  };
  const std::optional<ImageFormat> format = image_format_for_path(path);
  if (!format) return fail("the image format could not be determined from the file name");
  if (*format == ImageFormat::avif) return fail("the image format avif is not supported");
  // A folder, FIFO or device at the path, or a read error, fails like a file
  // that cannot be opened.
  auto bytes = base::read_whole_file(path_text);
  if (!bytes) return fail("the file cannot be opened");
  auto image =
      decode_image_bytes(*format, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return fail(image.error());
  // Only successes get here; a failed load is not remembered and is tried again on the next call.
  cache().insert(signature, *image);
  return image;
}

DecodedImageCacheStats decoded_image_cache_stats() { return cache().stats(); }
bool decoded_image_cache_contains(std::uint64_t signature) { return cache().contains(signature); }
// An image stored here is what decode_image_file() returns for the same signature, without reading
// the file, for as long as the entry stays cached.
void decoded_image_cache_insert(std::uint64_t signature, const DecodedImage& image) {
  cache().insert(signature, image);
}
void clear_decoded_image_cache() { cache().clear(); }

}  // namespace zelvane::image_decode
