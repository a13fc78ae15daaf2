// Page-scheme request URLs against the embedded front end. Every request is
// answered (the table has "/index.html"), with the bytes of the first
// candidate key that the table holds, and the policy header exactly on HTML.
//
// Input: byte 0 picks the URL's front (0: the page origin and "/", 1: the page
// origin, 2: nothing, 3: another origin); the rest is the URL's remainder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/app_context/page_scheme.h"

namespace ac = zelvane::app_context;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_key(std::string_view key) {
  require(!key.empty() && key.front() == '/');
  require(key.find("//") == std::string_view::npos || key == "/");
  require(key.find('\\') == std::string_view::npos);
  require(key.find("/./") == std::string_view::npos && !key.ends_with("/."));
  require(key == "/" || !key.ends_with('/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const ac::EmbeddedFileTable table = ac::embedded_front_end();
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string url;
  switch (data[0] % 4) {
    case 0: url = std::string(ac::kPageOrigin) + "/"; break;
    case 1: url = std::string(ac::kPageOrigin); break;
    case 2: break;
    default: url = "https://elsewhere.example/"; break;
  }
  url.append(rest);

  const std::string requested = ac::requested_path(url);
  const auto keys = ac::candidate_keys(requested);
  for (const auto& key : keys) check_key(key);

  ac::PageSchemeSettings settings;
  settings.nonce = [] { return std::uint64_t{7}; };
  const ac::SchemeAnswer answer = ac::answer_page_request(table, url, settings);
  require(answer.status == 200);
  require(answer.header("Access-Control-Allow-Origin") == ac::kPageOrigin);
  require(answer.header("Content-Type").has_value() && !answer.header("Content-Type")->empty());

  std::string matched;
  for (const auto& key : keys) {
    if (table.fetch(key)) {
      matched = key;
      break;
    }
  }
  require(!matched.empty());
  const auto expected = table.fetch(matched);
  require(answer.body == *expected);  // the stand-in's pages have no placeholders: served as stored
  require(answer.header("Content-Security-Policy").has_value() == matched.ends_with(".html"));
  return 0;
}
