#include "zelvane/image_decode/image_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>

#include "zelvane/render_resolve/siphash.h"

namespace zelvane::image_decode {
namespace {

// The process-wide cache of decoded images: least recently used first.
class DecodedImageCache {
 public:
  std::optional<DecodedImage> find(std::uint64_t signature) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(signature);
    if (it == map_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.image;
  }

  void insert(std::uint64_t signature, const DecodedImage& image) {
    if (!image.pixels) return;
    const std::uint64_t length = image.pixels->size();
    if (length > decoded_image_cache_budget) return;
    std::lock_guard lock(mutex_);
    if (auto it = map_.find(signature); it != map_.end()) {
      total_ -= it->second.image.pixels->size();
      order_.erase(it->second.position);
      map_.erase(it);
    }
    order_.push_back(signature);
    map_.emplace(signature, Entry{image, std::prev(order_.end())});
    total_ += length;
    while (total_ > decoded_image_cache_budget && !order_.empty()) {
      auto victim = map_.find(order_.front());
      total_ -= victim->second.image.pixels->size();
      map_.erase(victim);
      order_.pop_front();
    }
  }

  DecodedImageCacheStats stats() {
    std::lock_guard lock(mutex_);
    return {map_.size(), total_};
  }

  bool contains(std::uint64_t signature) {
    std::lock_guard lock(mutex_);
    return map_.contains(signature);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
    order_.clear();
    total_ = 0;
  }

 private:
  struct Entry {
    DecodedImage image;
    std::list<std::uint64_t>::iterator position;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> map_;
  std::list<std::uint64_t> order_;
  std::uint64_t total_ = 0;
};

DecodedImageCache& cache() {
  static DecodedImageCache instance;
  return instance;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("the file cannot be opened"));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("the file cannot be read"));
  return bytes;
}

}  // namespace

std::optional<ImageFormat> image_format_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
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
  if (st.st_mtim.tv_sec >= 0) {
    seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  }
  render_resolve::SipHasher13 hasher;
  hasher.write(path);
  hasher.write_u8(0xFF);
  hasher.write_u64_le(seconds);
  hasher.write_u32_le(nanos);
  hasher.write_u64_le(static_cast<std::uint64_t>(st.st_size));
  return hasher.finish();
}

std::expected<DecodedImage, std::string> decode_image_file(std::string_view path, std::uint64_t signature) {
  if (auto hit = cache().find(signature)) return *hit;
  const std::string path_text(path);
  auto fail = [&](const std::string& cause) {
    return std::unexpected("failed to load image " + path_text + ": " + cause);
  };
  const std::optional<ImageFormat> format = image_format_for_path(path);
  if (!format) return fail("the image format could not be determined from the file name");
  if (*format == ImageFormat::avif) return fail("the image format avif is not supported");
  auto bytes = read_whole_file(path_text);
  if (!bytes) return fail(bytes.error());
  auto image = decode_image_bytes(*format, *bytes);
  if (!image) return fail(image.error());
  cache().insert(signature, *image);
  return image;
}

DecodedImageCacheStats decoded_image_cache_stats() { return cache().stats(); }
bool decoded_image_cache_contains(std::uint64_t signature) { return cache().contains(signature); }
void decoded_image_cache_insert(std::uint64_t signature, const DecodedImage& image) {
  cache().insert(signature, image);
}
void clear_decoded_image_cache() { cache().clear(); }

}  // namespace zelvane::image_decode
