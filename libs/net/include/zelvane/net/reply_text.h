#pragma once
// A reply body read as text: decoded from the character set that its
// Content-Type declares into UTF-8.
//
//   Content-Type: text/html; charset="ISO-8859-1"   -> iconv from ISO-8859-1
//   Content-Type: application/json                  -> UTF-8 (none declared)
//   a charset iconv does not know                   -> UTF-8
//
// A byte sequence that is not valid in the charset becomes U+FFFD, one for
// each byte that cannot begin a character, and the decoding goes on after it;
// decoding never fails. Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/exchange.h"

namespace zelvane::net {

// The charset parameter of a media type ("text/plain; charset=utf-8" gives
// "utf-8"; quotes removed, case kept), or none.
[[nodiscard]] std::optional<std::string> declared_charset(std::string_view content_type);

// `body` decoded from the charset that `content_type` declares.
[[nodiscard]] std::string decode_text(std::string_view body, std::string_view content_type);

// The reply's body decoded by its own Content-Type.
[[nodiscard]] std::string reply_text(const Response& reply);

}  // namespace zelvane::net
