#pragma once
// The page's content security policy and how a served HTML file gets it.
//
// The policy is one constant line of twelve directives. For every HTML file
// that the page scheme serves, the policy is parsed afresh, the nonce
// placeholders of non-exempt directives are replaced by fresh random numbers
// (each occurrence its own), the page's hash sources are added, and the result
// is sent as the "Content-Security-Policy" header; nothing else is added.
//
// Thread-safe: pure functions over their arguments.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/app_context/embedded_files.h"

namespace zelvane::app_context {

// The origins of the three schemes of the window.
inline constexpr std::string_view kPageScheme = "zelvane";
inline constexpr std::string_view kPageOrigin = "zelvane://localhost";
inline constexpr std::string_view kLocalFileScheme = "zelvane-file";
inline constexpr std::string_view kLocalFileOrigin = "zelvane-file://localhost";
inline constexpr std::string_view kCommandScheme = "zelvane-cmd";
inline constexpr std::string_view kCommandOrigin = "zelvane-cmd://localhost";

// Where an HTML file asks for a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZELVANE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZELVANE_STYLE_NONCE__";

// The stored policy text: directives separated by "; ", sources by " ".
[[nodiscard]] std::string_view page_policy_text() noexcept;

// Directives that never get a nonce or hash source ("script-src").
[[nodiscard]] std::span<const std::string_view> exempt_directives() noexcept;

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order of their first appearance; a later directive of the
// same name replaces the sources of the earlier one.
using PolicyDirectiveMap = std::vector<PolicyDirective>;

[[nodiscard]] PolicyDirectiveMap parse_policy(std::string_view policy_text);
[[nodiscard]] std::string write_policy(const PolicyDirectiveMap& policy);

struct PolicedPage {
  std::string header;  // the Content-Security-Policy value
  std::string body;    // the HTML with its placeholders replaced
};

// A source of unsigned 64-bit nonces; the default draws from the system's
// random generator.
using NonceSource = std::function<std::uint64_t()>;
[[nodiscard]] std::uint64_t system_nonce();

// Applies the policy to one HTML text (already read as UTF-8).
[[nodiscard]] PolicedPage police_page(std::string html, std::string_view policy_text,
                                      std::span<const std::string_view> exempt, std::span<const PolicyHash> hashes,
                                      const NonceSource& nonce = &system_nonce);

}  // namespace zelvane::app_context
