#pragma once
// The headers of a chunked upload (the raw-body command's x-zelvane-* names):
// raw octets, tab and 32-126 only, "%XX" decoded, the result UTF-8. Pure; any
// thread.

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace zelvane::media_store {

// Request headers as the window delivers them: names compared without case.
using RequestHeaders = std::map<std::string, std::string>;
[[nodiscard]] const std::string* find_header(const RequestHeaders& headers, std::string_view name);

// "Malformed percent escape in header: RAW" or "Header is not valid UTF-8: CAUSE".
[[nodiscard]] std::expected<std::string, std::string> percent_decode_header_value(std::string_view raw);
// "Missing NAME header", "Invalid NAME header: failed to convert header to a str", or the decoder's messages.
[[nodiscard]] std::expected<std::string, std::string> required_upload_header(const RequestHeaders& headers,
                                                                             std::string_view name);

}  // namespace zelvane::media_store
