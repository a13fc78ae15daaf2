#pragma once
#include "zelvane/base/utf8.h"
// Percent-decoding and -encoding for request paths and served pages. Neither
// ever fails: what does not decode is passed through. Request paths and pages
// become text by base::lossy_utf8 with one U+FFFD for each maximal subpart.

#include <string>
#include <string_view>

namespace zelvane::app_context {

// Each "%" followed by two hexadecimal digits becomes that byte; any other
// "%" stays as it is. The result is bytes, not necessarily UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

// Every byte but ASCII letters, digits and - _ . ! ~ * ' ( ) as %XX (upper
// case), as the page's encodeURIComponent writes a file path.
[[nodiscard]] std::string percent_encode_component(std::string_view text);

}  // namespace zelvane::app_context
