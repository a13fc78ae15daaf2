/*
 * Answers a request for an embedded page from its address. The address is reduced to a decoded
 * relative path, the path is expanded into four table keys, and the first key that yields content
 * gives a 200 answer. HTML content may be rewritten together with its policy header before it
 * becomes the body. If no key yields content, a 500 answer names the requested path.
 */
#include "zelvane/app_context/page_scheme.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "zelvane/app_context/content_type.h"
#include "zelvane/app_context/text_codec.h"
#include "zelvane/base/utf8.h"

namespace zelvane::app_context {

std::optional<std::string_view> SchemeAnswer::header(std::string_view name) const noexcept {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // std::tolower is undefined for negative values, so each char goes through unsigned char
          // first.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

std::string requested_path(std::string_view url, std::string_view origin) {
  // The cut comes before decoding, so an encoded %3F or %23 stays part of the path. After the
  // origin, /editor/_/?p=1 becomes /editor/_/, then /editor/_, and is returned as editor/_.
  url = url.substr(0, url.find_first_of("?#"));
  if (url.starts_with(origin)) {
    url.remove_prefix(origin.size());
  } else {
    // An address outside the origin counts as an empty path and so ends up at index.html.
    url = {};
  }
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = base::lossy_utf8(percent_decode(url), base::Utf8Replacement::maximal_subpart);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

// Drops empty and "." segments and accepts both slashes, so a//./b\c gives /a/b/c. A ".." segment
// is kept as ordinary text.
std::string candidate_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    const auto end = candidate.find_first_of("/\\", start);
    const std::string_view segment =
        candidate.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!segment.empty() && segment != ".") {
      key.push_back('/');
      key.append(segment);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

std::array<std::string, 4> candidate_keys(std::string_view requested) {
  const std::string path(requested);
  // For editor/new the order is /editor/new, /editor/new.html, /editor/new/index.html,
  // /index.html. The last one makes an unknown path show the front page with status 200.
  return {candidate_key(path), candidate_key(path + ".html"), candidate_key(path + "/index.html"),
          candidate_key("index.html")};
}

SchemeAnswer answer_page_request(const EmbeddedFileTable& table, std::string_view url,
                                 const PageSchemeSettings& settings) {
  return resolve_page_request(table, url, settings).answer;
}

PageAnswer resolve_page_request(const EmbeddedFileTable& table, std::string_view url,
                                const PageSchemeSettings& settings) {
  const std::string requested = requested_path(url, settings.origin);
  for (const std::string& key : candidate_keys(requested)) {
    std::optional<std::vector<std::uint8_t>> bytes = table.fetch(key);
    if (!bytes) continue;
    SchemeAnswer answer;
    answer.status = 200;
    answer.add_header("Access-Control-Allow-Origin", settings.origin);
    // The type follows the requested path, not the key that matched.
    answer.add_header("Content-Type", page_content_type(*bytes, requested));
    if (key.ends_with(".html")) {
      std::string html = base::lossy_utf8({reinterpret_cast<const char*>(bytes->data()), bytes->size()},
                                          base::Utf8Replacement::maximal_subpart);
      if (!settings.policy_text.empty()) {
        const std::vector<PolicyHash> hashes = table.hashes_for_page(key);
        // The body and the header come from the same call and must be used as a pair.
        PolicedPage page = police_page(std::move(html), settings.policy_text, settings.exempt, hashes, settings.nonce);
        answer.add_header("Content-Security-Policy", page.header);
        html = std::move(page.body);
      }
      answer.body.assign(html.begin(), html.end());
    } else {
      answer.body = std::move(*bytes);
    }
    return {std::move(answer), key};
  }
  SchemeAnswer failed;
  // Reached only when even /index.html cannot be fetched.
  failed.status = 500;
  failed.add_header("Content-Type", "text/plain");
  failed.add_header("Access-Control-Allow-Origin", settings.origin);
  const std::string text = "asset not found: " + requested;
  failed.body.assign(text.begin(), text.end());
  return {std::move(failed), std::nullopt};
}

}  // namespace zelvane::app_context
