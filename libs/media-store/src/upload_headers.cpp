/*
 * Reads the headers that describe an upload. required_upload_header finds the header by name,
 * refuses raw bytes outside printable ASCII and tab, and only then undoes the percent escapes. The
 * decoded bytes must form valid UTF-8, which is how names beyond ASCII get through.
 */
#include "zelvane/media_store/upload_headers.h"

#include <algorithm>

#include <fmt/format.h>

#include "zelvane/base/utf8.h"

namespace zelvane::media_store {
namespace {

bool ascii_iequal_char(char a, char b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first match wins. The pointer leads into `headers` and lasts no longer than that entry.
const std::string* find_header(const RequestHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), ascii_iequal_char)) {
      return &value;
    }
  }
  return nullptr;
}

std::expected<std::string, std::string> percent_decode_header_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, an "A".
    if (i + 2 >= raw.size()) {
      return std::unexpected(fmt::format("Malformed percent escape in header: {}", raw));
    }
    const int high = hex_value(raw[i + 1]);
    const int low = hex_value(raw[i + 2]);
    if (high < 0 || low < 0) return std::unexpected(fmt::format("Malformed percent escape in header: {}", raw));
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked after decoding, since escapes can produce any byte.
  if (auto error = base::utf8_error(out)) return std::unexpected("Header is not valid UTF-8: " + *error);
  return out;
}

std::expected<std::string, std::string> required_upload_header(const RequestHeaders& headers, std::string_view name) {
  const std::string* raw = find_header(headers, name);
  if (raw == nullptr) return std::unexpected(fmt::format("Missing {} header", name));
  for (const char ch : *raw) {
    // The unsigned cast keeps bytes from 0x80 up from comparing as negative numbers.
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) {
      return std::unexpected(fmt::format("Invalid {} header: failed to convert header to a str", name));
    }
  }
  return percent_decode_header_value(*raw);
}

}  // namespace zelvane::media_store
