#pragma once
// Content types of served files: a signature table over the leading bytes, and
// file-name extension tables for what has no signature.

#include <cstdint>
#include <span>
#include <string_view>

namespace zelvane::app_context {

// The type that the leading bytes announce (executables, documents, images,
// video, audio, fonts, archives, and HTML, XML and shell-script text), or an
// empty view when no signature matches. Looks at most at the first 8,192 bytes.
[[nodiscard]] std::string_view sniff_content_type(std::span<const std::uint8_t> head) noexcept;

// The page scheme's type of a served file from its decoded bytes and the path
// that was asked for: the signature, unless the path ends in ".svg" or the
// signature says nothing or "text/plain"; then the part after the path's last
// "." (exact, lower case), "text/html" when unknown.
[[nodiscard]] std::string_view page_content_type(std::span<const std::uint8_t> content,
                                                 std::string_view requested_path) noexcept;

// The local file protocol's type: the signature of the first bytes, unless it
// says nothing or "text/plain" or the name ends in ".svg"; then the extension
// (any case), else the signature's "text/plain", else "application/octet-stream".
[[nodiscard]] std::string_view local_file_content_type(std::span<const std::uint8_t> head,
                                                       std::string_view file_name) noexcept;

}  // namespace zelvane::app_context
