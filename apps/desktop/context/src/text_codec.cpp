/*
 * Percent coding for text in addresses: decoding is handed to the base library, encoding is done
 * here byte by byte.
 */
#include "zelvane/app_context/text_codec.h"

#include "zelvane/base/percent_text.h"

namespace zelvane::app_context {

std::string percent_decode(std::string_view text) { return base::percent_decode(text); }

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 127 too. A
    // slash becomes %2F, and the two UTF-8 bytes of é become %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(ch) != std::string_view::npos;
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace zelvane::app_context
