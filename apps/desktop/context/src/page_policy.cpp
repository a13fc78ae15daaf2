/*
 * Holds the page's content security policy and fits it to a single HTML page. police_page() parses
 * the policy text into an ordered list of directives, replaces nonce placeholders in the HTML with
 * fresh numbers, adds those nonces and the matching hashes to the directives, and writes the
 * policy back as text. The returned policy and HTML carry the same nonces and must be delivered
 * together.
 */
#include "zelvane/app_context/page_policy.h"

#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>

namespace zelvane::app_context {
namespace {

// 'self' is the page scheme's origin. The local-file and command-channel
// origins are written in all three forms a shell may serve them under, so the
// same text holds wherever the page runs. No outside host is named: the page
// loads nothing from elsewhere by itself.
constexpr std::string_view kPolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "img-src 'self' zelvane-file: http://zelvane-file.localhost https://zelvane-file.localhost data: blob: https: "
    "http://127.0.0.1:* http://localhost:*; "
    "media-src 'self' zelvane-file: http://zelvane-file.localhost https://zelvane-file.localhost data: blob: https: "
    "http://127.0.0.1:* http://localhost:*; "
    "worker-src 'self' blob:; "
    "connect-src 'self' zelvane-cmd: http://zelvane-cmd.localhost zelvane-file: http://zelvane-file.localhost "
    "https://zelvane-file.localhost data: blob: https: wss: ws://127.0.0.1:* ws://localhost:* http://127.0.0.1:* "
    "http://localhost:*; "
    "frame-src 'self' blob: https:; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "frame-ancestors 'none'";

// Browsers ignore 'unsafe-inline' in a directive that holds a nonce or hash. Exempting script-src
// keeps its sources as written; script placeholders then also stay in the HTML.
constexpr std::array<std::string_view, 1> kExempt{"script-src"};

std::string_view trim_ascii_space(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Finds or appends. New names go to the end, which keeps the order of the text. Use the reference
// before the next call, which may append to the same container.
PolicyDirective& directive(PolicyDirectiveMap& policy, std::string_view name) {
  const auto it = std::find_if(policy.begin(), policy.end(), [&](const auto& d) { return d.name == name; });
  if (it != policy.end()) return *it;
  return policy.emplace_back(PolicyDirective{std::string(name), {}});
}

// Replaces each occurrence of `placeholder` by a fresh number; returns them in order.
std::vector<std::uint64_t> replace_nonces(std::string& html, std::string_view placeholder, const NonceSource& nonce) {
  std::vector<std::uint64_t> drawn;
  std::string out;
  std::size_t from = 0;
  // The search runs over the old text while the result grows separately, so inserted numbers are
  // never searched. With draws 7 and 9, "P x P" becomes "7 x 9" and {7, 9} is returned. The
  // placeholder must not be empty, or the position would never advance.
  for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, from)) {
    out.append(html, from, at - from);
    drawn.push_back(nonce());
    out.append(fmt::format("{}", drawn.back()));
    from = at + placeholder.size();
  }
  // Without a placeholder the HTML is left untouched.
  if (drawn.empty()) return drawn;
  out.append(html, from, std::string::npos);
  html = std::move(out);
  return drawn;
}

}  // namespace

std::string_view page_policy_text() noexcept { return kPolicy; }
std::span<const std::string_view> exempt_directives() noexcept { return kExempt; }

std::uint64_t system_nonce() {
  std::random_device device;
  // Two draws of 32 bits fill the upper and lower half; the shifted value has zeros below, so XOR
  // simply joins them.
  return (std::uint64_t(device()) << 32) ^ device();
}

PolicyDirectiveMap parse_policy(std::string_view text) {
  PolicyDirectiveMap policy;
  while (!text.empty()) {
    const auto semi = text.find(';');
    const std::string_view piece = trim_ascii_space(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    // Skips the empty pieces left by a trailing or doubled semicolon. Past this point there is at
    // least one token, which tokens.front() relies on.
    if (piece.empty()) continue;
    std::vector<std::string> tokens;
    std::string_view rest = piece;
    while (!rest.empty()) {
      const auto sp = rest.find(' ');
      const std::string_view token = rest.substr(0, sp);
      // Several spaces in a row give empty tokens, which are dropped.
      if (!token.empty()) tokens.emplace_back(token);
      rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    }
    PolicyDirective& d = directive(policy, tokens.front());
    // A repeated directive keeps its first position but takes the sources of its last occurrence.
    d.sources.assign(tokens.begin() + 1, tokens.end());
  }
  return policy;
}

std::string write_policy(const PolicyDirectiveMap& policy) {
  std::string out;
  for (const auto& d : policy) {
    // The separator goes between directives, so the text has no trailing semicolon.
    if (!out.empty()) out.append("; ");
    out.append(d.name);
    for (const auto& s : d.sources) {
      out.push_back(' ');
      out.append(s);
    }
  }
  return out;
}

PolicedPage police_page(std::string html, std::string_view policy_text, std::span<const std::string_view> exempt,
                        std::span<const PolicyHash> hashes, const NonceSource& nonce) {
  PolicyDirectiveMap policy = parse_policy(policy_text);
  // Ties a directive to its placeholder and its hash kind, so that scripts and styles share one
  // loop.
  struct Kind {
    std::string_view name;
    std::string_view placeholder;
    PolicyHashKind hash_kind;
  };
  for (const Kind kind : {Kind{"script-src", kScriptNoncePlaceholder, PolicyHashKind::script},
                          Kind{"style-src", kStyleNoncePlaceholder, PolicyHashKind::style}}) {
    if (std::find(exempt.begin(), exempt.end(), kind.name) != exempt.end()) continue;
    const std::vector<std::uint64_t> nonces = replace_nonces(html, kind.placeholder, nonce);
    std::vector<std::string_view> own_hashes;
    for (const auto& h : hashes) {
      if (h.kind == kind.hash_kind) own_hashes.push_back(h.source);
    }
    // With nothing to add, the directive isn't created, as an absent one falls back to default-src
    // and an added one would end that.
    if (nonces.empty() && own_hashes.empty()) continue;
    auto& sources = directive(policy, kind.name).sources;
    // A directive created just now no longer inherits from default-src, so without 'self' the
    // page's own files would be blocked.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
    // Each placeholder had its own number, so each needs its own source: draws 5 and 8 add
    // 'nonce-5' and 'nonce-8'.
    for (const auto n : nonces) sources.push_back(fmt::format("'nonce-{}'", n));
    for (const auto h : own_hashes) sources.emplace_back(h);
  }
  return {write_policy(policy), std::move(html)};
}

}  // namespace zelvane::app_context
