/*
 * Base64 in both directions over OpenSSL's block coder, with padding handled here on decoding.
 */
#include "zelvane/desktop/shell/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace zelvane::desktop {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 8. The encoder also writes
  // a NUL after its text, which the next chunk overwrites or the string's own terminator absorbs.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // The encoder takes an int length: whole groups of three bytes at a time.
  constexpr std::size_t kChunk = std::size_t{3} << 24;
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        bytes.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // The upper limit is the largest multiple of four that fits the decoder's int length.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 0x7ffffffc) return std::nullopt;
  std::vector<std::uint8_t> out(3 * text.size() / 4);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts padding as zero bytes: "TQ==" gives n = 3, and taking off 2 leaves the
  // single byte "M".
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace zelvane::desktop
