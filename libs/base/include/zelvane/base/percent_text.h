#pragma once
// Percent escapes read back, leniently: what does not decode passes through.
// Pure; any thread.

#include <string>
#include <string_view>

namespace zelvane::base {

// Each "%" followed by two hexadecimal digits (either case) becomes that
// byte; any other "%" stays as it is. The result is bytes, not necessarily
// UTF-8 ("a%20b%zz%4" gives "a b%zz%4").
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace zelvane::base
