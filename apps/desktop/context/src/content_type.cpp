/*
 * Chooses a file's content type from its leading bytes first and from its name second.
 * page_content_type and local_file_content_type both call sniff_content_type, except for names
 * ending in ".svg", and turn to an extension table when it finds nothing. They differ in the
 * table, in the treatment of upper-case extensions and in the last fallback. No state is kept, and
 * the returned views point at string literals, so they outlive the arguments.
 */
#include "zelvane/app_context/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace zelvane::app_context {
namespace {

// Data too short for the magic is a plain mismatch, so callers need no length test. The cast
// matters where char is signed: "\x89" would otherwise compare as a negative number.
bool starts_with(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0) noexcept {
  if (b.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

// Folds only the file's bytes, so `lower` must already be in lower case.
bool starts_with_nocase(std::span<const std::uint8_t> b, std::size_t at, std::string_view lower) noexcept {
  if (b.size() < at + lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (std::tolower(b[at + i]) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// Skips a UTF-8 byte order mark and leading white space, so "\n<!DOCTYPE html>" is still
// text/html. Returns empty for other content, which leaves the choice to the extension.
std::string_view sniff_text(std::span<const std::uint8_t> b) noexcept {
  std::size_t i = 0;
  if (starts_with(b, "\xEF\xBB\xBF")) i = 3;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  if (starts_with(b, "#!", i)) return "text/x-shellscript";
  if (starts_with(b, "<?xml", i)) return "text/xml";
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<!--"}) {
    if (starts_with_nocase(b, i, tag)) return "text/html";
  }
  return {};
}

// Expects "ftyp" to have been found at byte 4 and reads the brand behind it. An unlisted or
// cut-off brand counts as video/mp4.
std::string_view ftyp_type(std::span<const std::uint8_t> b) noexcept {
  if (starts_with(b, "avif", 8) || starts_with(b, "avis", 8)) return "image/avif";
  if (starts_with(b, "heic", 8) || starts_with(b, "heix", 8)) return "image/heic";
  if (starts_with(b, "qt  ", 8)) return "video/quicktime";
  if (starts_with(b, "M4A ", 8)) return "audio/mp4";
  return "video/mp4";
}

struct Extension {
  std::string_view ext;
  std::string_view type;
};

// The length must equal the number of rows. A larger one would add empty pairs, and a name ending
// in "." would then match one and get an empty type.
constexpr std::array<Extension, 16> kPageExtensions{{
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// Extensions must be written in lower case here, because local_file_content_type lowers the file's
// extension before it compares.
constexpr std::array<Extension, 38> kLocalExtensions{{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"avi", "video/x-msvideo"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/opus"},
    {"flac", "audio/flac"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"srt", "application/x-subrip"},
    {"vtt", "text/vtt"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"html", "text/html"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
}};

// Returns the whole path when there is no dot, which local_file_content_type detects by comparing
// lengths.
std::string_view after_last_dot(std::string_view path) noexcept {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

bool ends_with_svg(std::string_view path) noexcept { return path.ends_with(".svg"); }

}  // namespace

// Tries binary signatures first and text last. Only the first 8192 bytes count, and an empty
// result means that nothing was recognised.
std::string_view sniff_content_type(std::span<const std::uint8_t> head) noexcept {
  const auto b = head.first(std::min<std::size_t>(head.size(), 8192));
  // The literal is split because "E" is a hexadecimal digit and would be read as part of the
  // "\x7F" escape; "\x00" and "asm" below are split for the same reason.
  if (starts_with(b,
                  "\x7F"
                  "ELF"))
    return "application/x-executable";
  if (starts_with(b, "MZ")) return "application/vnd.microsoft.portable-executable";
  if (starts_with(b, "%PDF-")) return "application/pdf";
  // An EPUB is a ZIP archive whose first entry, after a 30-byte header, is named "mimetype". This
  // test must stay ahead of the general ZIP test below, which the same bytes would pass.
  if (starts_with(b, "PK\x03\x04", 0) && starts_with(b, "mimetypeapplication/epub+zip", 30))
    return "application/epub+zip";
  if (starts_with(b, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "image/gif";
  if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return "image/webp";
  if (starts_with(b, "RIFF") && starts_with(b, "WAVE", 8)) return "audio/wav";
  if (starts_with(b, "RIFF") && starts_with(b, "AVI ", 8)) return "video/x-msvideo";
  // The explicit length is needed because a literal that starts with a zero byte would otherwise
  // give an empty view, and that matches everything. b[4] is the low byte of the image count.
  if (b.size() >= 6 && starts_with(b, std::string_view("\x00\x00\x01\x00", 4)) && b[4] != 0) {
    return "image/vnd.microsoft.icon";
  }
  // The first four bytes hold the box length, which varies, so the match starts at byte 4.
  if (starts_with(b, "ftyp", 4)) return ftyp_type(b);
  // WebM and Matroska share this signature; the document type near the start tells them apart.
  if (starts_with(b, "\x1A\x45\xDF\xA3")) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 64));
    return text.find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
  }
  if (starts_with(b, "OggS")) return "audio/ogg";
  if (starts_with(b, "fLaC")) return "audio/flac";
  if (starts_with(b, "ID3")) return "audio/mpeg";
  // Audio streams without a leading tag begin with a frame sync, whose second byte separates AAC
  // from MP3.
  if (b.size() >= 2 && b[0] == 0xFF) {
    if (b[1] == 0xF1 || b[1] == 0xF9) return "audio/aac";
    if (b[1] == 0xFB || b[1] == 0xFA || b[1] == 0xF3 || b[1] == 0xF2) return "audio/mpeg";
  }
  if (starts_with(b, "wOF2") || starts_with(b, "wOFF")) return "application/font-woff";
  if (starts_with(b, std::string_view("\x00\x01\x00\x00\x00", 5))) return "font/ttf";
  if (starts_with(b, "OTTO")) return "font/otf";
  if (starts_with(b, std::string_view("\x00"
                                      "asm",
                                      4)))
    return "application/wasm";
  if (starts_with(b, "PK\x03\x04")) return "application/zip";
  if (starts_with(b, "\x1F\x8B")) return "application/gzip";
  if (starts_with(b, "\x28\xB5\x2F\xFD")) return "application/zstd";
  return sniff_text(b);
}

// Recognised content wins over the extension. "logo.png" has no row in kPageExtensions, so its
// type depends on its bytes alone, and an unknown extension ends as text/html. Extensions compare
// exactly here.
std::string_view page_content_type(std::span<const std::uint8_t> content, std::string_view requested_path) noexcept {
  // An SVG often opens with "<?xml", which sniffing would report as text/xml, so its name decides.
  if (!ends_with_svg(requested_path)) {
    const std::string_view sniffed = sniff_content_type(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  const std::string_view ext = after_last_dot(requested_path);
  for (const auto& e : kPageExtensions) {
    if (e.ext == ext) return e.type;
  }
  return "text/html";
}

// "CLIP.MP4" with unrecognised bytes becomes "mp4" and gets video/mp4; "notes" with such bytes
// ends as application/octet-stream.
std::string_view local_file_content_type(std::span<const std::uint8_t> head, std::string_view file_name) noexcept {
  const std::string_view sniffed = ends_with_svg(file_name) ? std::string_view{} : sniff_content_type(head);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  std::string ext(after_last_dot(file_name));
  // Without this, a file named just "pdf" would be typed as if its name were an extension.
  if (ext.size() == file_name.size()) ext.clear();  // no dot at all
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& e : kLocalExtensions) {
    if (e.ext == ext) return e.type;
  }
  return sniffed.empty() ? "application/octet-stream" : sniffed;
}

}  // namespace zelvane::app_context
