#pragma once
// The page scheme: from a request URL to one file of the embedded table.
//
//   URL -> requested path (query and fragment cut, page origin removed, one
//   trailing "/" dropped, percent-decoded, lossy UTF-8, leading "/" dropped,
//   "index.html" when empty) -> four candidates (path, path + ".html",
//   path + "/index.html", "index.html") -> keys ("/" + the segments, empty and
//   "." segments dropped, "/" and "\" both separators) -> the first key whose
//   stream decodes.
//
// A found file is answered 200 with Access-Control-Allow-Origin, its content
// type and, for a key ending in ".html", the page policy; no range, caching or
// encoding header. When no candidate decodes: 500, text/plain,
// "asset not found: " + the requested path.
//
// Thread-safe: nothing is kept between requests.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/app_context/embedded_files.h"
#include "zelvane/app_context/page_policy.h"
#include "zelvane/app_context/scheme_answer.h"

namespace zelvane::app_context {

// The decoded path that the request names (without its leading "/").
[[nodiscard]] std::string requested_path(std::string_view url, std::string_view origin = kPageOrigin);

// One candidate written as a table key.
[[nodiscard]] std::string candidate_key(std::string_view candidate);

// The four keys tried for a requested path, in order.
[[nodiscard]] std::array<std::string, 4> candidate_keys(std::string_view requested);

struct PageSchemeSettings {
  std::string_view origin = kPageOrigin;
  std::string_view policy_text = page_policy_text();  // empty: no policy header
  std::span<const std::string_view> exempt = exempt_directives();
  NonceSource nonce = &system_nonce;
};

[[nodiscard]] SchemeAnswer answer_page_request(const EmbeddedFileTable& table, std::string_view url,
                                               const PageSchemeSettings& settings = {});

// The same answer with the key of the file that answered it; no key for the 500.
struct PageAnswer {
  SchemeAnswer answer;
  std::optional<std::string> key;
};
[[nodiscard]] PageAnswer resolve_page_request(const EmbeddedFileTable& table, std::string_view url,
                                              const PageSchemeSettings& settings = {});

}  // namespace zelvane::app_context
