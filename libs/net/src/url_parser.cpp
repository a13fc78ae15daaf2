#include "url_parser.h"

#include <charconv>

#include "curl_support.h"

namespace zelvane::net::detail {
namespace {

std::optional<std::uint16_t> port_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return port;
}

}  // namespace

UrlParts url_parts(CURLU* url) {
  UrlParts parts;
  parts.scheme = url_part(url, CURLUPART_SCHEME).value_or("");
  // IDN hosts in their ASCII form: the form curl resolves and pins.
  auto host = url_part(url, CURLUPART_HOST, CURLU_PUNYCODE);
  parts.host = host ? std::move(*host) : url_part(url, CURLUPART_HOST).value_or("");
  const auto given = port_number(url_part(url, CURLUPART_PORT));
  parts.port_given = given.has_value();
  parts.port = given ? *given : port_number(url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)).value_or(0);
  parts.path = url_part(url, CURLUPART_PATH).value_or("");
  parts.query = url_part(url, CURLUPART_QUERY).value_or("");
  parts.fragment = url_part(url, CURLUPART_FRAGMENT).value_or("");
  return parts;
}

ParsedUrl parse_url_handle(std::string_view text) {
  ensure_curl_initialised();
  ParsedUrl parsed{UrlHandle(curl_url())};
  if (!parsed.handle) {
    parsed.code = CURLUE_OUT_OF_MEMORY;
    return parsed;
  }
  // curl_url_set reads a terminated string; an embedded NUL is no URL.
  if (text.find('\0') != std::string_view::npos) {
    parsed.code = CURLUE_MALFORMED_INPUT;
    return parsed;
  }
  const std::string terminated(text);
  parsed.code = curl_url_set(parsed.handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME);
  return parsed;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  const CURLUcode code = curl_url_get(url, part, &value, flags);
  // curl may hand back a copy even when it fails (a host that will not turn
  // into punycode): it is ours to free either way.
  std::optional<std::string> text;
  if (code == CURLUE_OK && value != nullptr) text.emplace(value);
  curl_free(value);
  return text;
}

std::string url_text(CURLU* url) { return url_part(url, CURLUPART_URL).value_or(std::string()); }

}  // namespace zelvane::net::detail
