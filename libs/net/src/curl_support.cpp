#include "curl_support.h"

namespace zelvane::net::detail {

CURLcode ensure_curl_initialised() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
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
