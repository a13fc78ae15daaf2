/*
 * Builds encoding, fault reports, lossy conversion, trimming and splitting on the header's
 * decoder. The scanning loops move by a whole scalar where one is well-formed and otherwise by at
 * least one byte, so malformed text cannot stall them. Trimmed and split results are views into
 * the caller's text and must not outlive it.
 */
#include "zelvane/base/utf8.h"

#include <unicode/uchar.h>

namespace zelvane::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Byte length of the white space scalar at `at`, or 0 for anything else
// (a malformed byte included).
std::size_t space_length_at(std::string_view text, std::size_t at) noexcept {
  const Utf8Scalar scalar = decode_utf8(text, at);
  return scalar.length != 0 && is_white_space(scalar.value) ? scalar.length : 0;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: its top four bits are 2, followed by two groups of six bits, 0x02
    // and 0x2C.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Prefix prefix = utf8_prefix(bytes, at);
    if (prefix.complete) {
      at += prefix.length;
      continue;
    }
    // A fitting prefix that reaches the end could still be completed by more input: "a\xE2\x82" is
    // incomplete from index 1.
    if (prefix.length != 0 && at + prefix.length == bytes.size()) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    }
    return "invalid utf-8 sequence of " + std::to_string(prefix.length == 0 ? 1 : prefix.length) +
           " bytes from index " + std::to_string(at);
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes, Utf8Replacement policy) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Prefix prefix = utf8_prefix(bytes, at);
    if (prefix.complete) {
      out.append(bytes.substr(at, prefix.length));
      at += prefix.length;
      continue;
    }
    out.append(kReplacement);
    // The step is never 0. For "\xE2\x82A" maximal_subpart skips two bytes at once, while
    // each_byte replaces 0xE2 and then looks at 0x82 afresh; both keep the A.
    at += policy == Utf8Replacement::maximal_subpart && prefix.length != 0 ? prefix.length : 1;
  }
  return out;
}

// The range test comes first, so larger values never reach the conversion to ICU's signed type.
bool is_white_space(char32_t c) noexcept { return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = space_length_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last scalar starts at most three continuation bytes back; a lead
    // byte found there decodes to the end or the trim stops.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = space_length_at(text, start);
    // The scalar must end exactly at the current end. In "a \x80" the search steps back from the
    // stray byte to the space, whose length 1 falls short; cutting there would drop the stray byte
    // as well.
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view last_line(std::string_view text) noexcept {
  while (!text.empty()) {
    // Works backwards, one line a turn: "bad\n \n" passes an empty line and a blank one before
    // giving "bad".
    const std::size_t start = text.rfind('\n');
    const std::string_view line = trim_white_space(start == std::string_view::npos ? text : text.substr(start + 1));
    // With no newline left this must return even an empty line, as the cut below would keep the
    // same text forever.
    if (!line.empty() || start == std::string_view::npos) return line;
    text = text.substr(0, start);
  }
  return {};
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  // Start of the piece being gathered, or npos while between pieces.
  std::size_t piece = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = space_length_at(text, at);
    if (space != 0 && piece != std::string_view::npos) {
      out.push_back(text.substr(piece, at - piece));
      piece = std::string_view::npos;
    } else if (space == 0 && piece == std::string_view::npos) {
      piece = at;
    }
    if (space != 0) {
      at += space;
    } else {
      const std::size_t length = utf8_length(text, at);
      at += length == 0 ? 1 : length;
    }
  }
  // Text that does not end in white space leaves its last piece open.
  if (piece != std::string_view::npos) out.push_back(text.substr(piece));
  return out;
}

}  // namespace zelvane::base
