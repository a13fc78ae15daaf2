/*
 * Turns bytes into padded Base64 and back. Encoding is left to OpenSSL, while decoding walks the
 * text here, so a rejected symbol can be named by its value and offset. The strict decoder takes
 * empty text as zero bytes; base64_decode refuses it beforehand and drops the reason of any
 * failure.
 */
#include "zelvane/base/base64.h"

#include <openssl/evp.h>

#include <algorithm>

#include <fmt/format.h>

namespace zelvane::base {
namespace {

// The value of one character of the standard alphabet, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Four characters for each started group of three bytes: 4 bytes need 4 * (6 / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // The encoder takes an int length: whole groups of three bytes at a time.
  constexpr std::size_t kChunk = std::size_t{3} << 24;
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    // The chunk size is a multiple of three, so only the last chunk can produce padding; '=' in
    // the middle would spoil the joined text.
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        bytes.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto bytes = decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::size_t padding_from = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      padding_from = i;
      break;
    }
    if (sextet(text[i]) < 0) {
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
    }
  }
  // Padding: only at the end, completing the last group of four.
  for (std::size_t i = padding_from; i < text.size(); ++i) {
    // After the first '=' nothing else may follow: "QQ=A" fails at offset 3.
    if (text[i] != '=') {
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
    }
  }
  const std::size_t pad = text.size() - padding_from;
  if (text.size() % 4 != 0) {
    return std::unexpected(pad > 0 ? std::string("Invalid padding") : std::string("Invalid input length"));
  }
  if (pad > 2) return std::unexpected(std::string("Invalid padding"));
  const std::size_t data = padding_from;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    // Old bits may fall off the top of acc, since at most 12 are pending at a time.
    acc = (acc << 6) | static_cast<std::uint32_t>(sextet(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over after the last byte must be zero, which leaves each byte string one accepted
  // spelling: "QQ==" is 0x41, but "QR==" leaves 0001 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[data - 1]), data - 1));
  }
  return out;
}

}  // namespace zelvane::base
