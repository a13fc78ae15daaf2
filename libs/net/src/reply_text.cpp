#include "zelvane/net/reply_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "ascii_text.h"
#include "zelvane/base/utf8.h"

namespace zelvane::net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using detail::ascii_iequal;
using detail::trim_blanks;

bool is_utf8_label(std::string_view charset) { return ascii_iequal(charset, "utf-8") || ascii_iequal(charset, "utf8"); }

struct IconvClose {
  void operator()(iconv_t* cd) const noexcept {
    iconv_close(*cd);
    delete cd;
  }
};

// iconv from `charset` to UTF-8, each undecodable byte as U+FFFD; none when
// iconv does not know the charset.
std::optional<std::string> convert(std::string_view body, const std::string& charset) {
  const iconv_t opened = iconv_open("UTF-8", charset.c_str());
  if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<iconv_t, IconvClose> cd(new iconv_t(opened));

  std::string out;
  char buffer[16 * 1024];
  // iconv's interface takes a mutable input pointer; it never writes through it.
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  bool flushed = false;
  while (!flushed) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // After the input, one call with no input writes any shift sequence left.
    const bool at_end = in_left == 0;
    const std::size_t rc =
        at_end ? iconv(*cd, nullptr, nullptr, &dst, &dst_left) : iconv(*cd, &in, &in_left, &dst, &dst_left);
    const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (error == E2BIG) continue;
    if (error == EILSEQ || error == EINVAL) {
      // A byte that begins no character (or a character cut off at the end).
      out += kReplacement;
      ++in;
      --in_left;
      iconv(*cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    flushed = at_end;
  }
  return out;
}

}  // namespace

std::optional<std::string> declared_charset(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const std::size_t next = content_type.find(';', at + 1);
    const std::string_view parameter = trim_blanks(
        content_type.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    at = next;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || !ascii_iequal(trim_blanks(parameter.substr(0, equals)), "charset")) {
      continue;
    }
    std::string_view value = trim_blanks(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string decode_text(std::string_view body, std::string_view content_type) {
  const auto charset = declared_charset(content_type);
  if (charset && !is_utf8_label(*charset)) {
    if (auto converted = convert(body, *charset)) return std::move(*converted);
  }
  return base::lossy_utf8(body, base::Utf8Replacement::each_byte);
}

std::string reply_text(const Response& reply) {
  return decode_text(reply.body, reply.headers.find("Content-Type").value_or(std::string_view()));
}

}  // namespace zelvane::net
