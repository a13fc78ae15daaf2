/*
 * Parses, resolves, escapes and judges URLs. The text goes through detail::parse_url_handle into a
 * curl handle, and the checks then read its parts as UrlParts, so they compare the form curl
 * itself uses and not the raw text. The reach checks work as a pair: base_reach classifies a
 * configured base, and reachable_from takes that result to decide whether a URL may be used with
 * it. Failures to parse come back as curl's error text, or as a plain refusal from the checks.
 */
#include "zelvane/net/url.h"

#include <algorithm>

#include <fmt/format.h>

#include "url_parser.h"
#include "zelvane/base/percent_text.h"
#include "zelvane/net/address_guard.h"

namespace zelvane::net {

std::expected<UrlParts, std::string> parse_url(std::string_view text) {
  auto parsed = detail::parse_url_handle(text);
  if (parsed.code != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(parsed.code)));
  return detail::url_parts(parsed.handle.get());
}

std::optional<IpAddress> host_address(const UrlParts& url) {
  // An IPv6 literal keeps its brackets in UrlParts, so "[::1]" is cut to "::1" before parsing. The
  // size test keeps a lone bracket from counting as a pair.
  std::string_view host = url.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return IpAddress::parse(host.substr(1, host.size() - 2));
  }
  auto address = IpAddress::parse(host);
  if (address && !address->is_v4()) return std::nullopt;  // IPv6 is a URL host only in brackets
  return address;
}

std::expected<std::string, std::string> resolve_url_reference(std::string_view base, std::string_view reference) {
  auto parsed = detail::parse_url_handle(base);
  if (parsed.code != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(parsed.code)));
  // c_str() ends at the first NUL, so without this test "a\0b" would resolve as if it were "a".
  if (reference.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
  }
  const std::string terminated(reference);
  if (const auto code = curl_url_set(parsed.handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(code)));
  }
  // curl can write a result it would not read back ("file:/..x" gives
  // "file://(nil)"): only an address that parses is one.
  std::string resolved = detail::url_text(parsed.handle.get());
  if (const auto again = detail::parse_url_handle(resolved); again.code != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(again.code)));
  }
  return resolved;
}

std::string url_for_messages(std::string_view text) {
  auto parsed = detail::parse_url_handle(text);
  // Text that does not parse is cut at its first '?' or '#'. Without either, find_first_of gives
  // npos and substr returns the whole text.
  if (parsed.code != CURLUE_OK) return std::string(text.substr(0, text.find_first_of("?#")));
  CURLU* url = parsed.handle.get();
  for (const CURLUPart part :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    // A null value makes curl remove the part from the handle.
    curl_url_set(url, part, nullptr, 0);
  }
  return detail::url_text(url);
}

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_escaped(std::string& out, char c) {
  // char may be signed; the cast keeps bytes from 0x80 up from becoming negative table indexes.
  // '/' is 0x2F and becomes "%2F".
  const auto byte = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kUpperHex[byte >> 4]);
  out.push_back(kUpperHex[byte & 0xF]);
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Form encoding differs from percent_encode in three characters: '*' stays, '~' is escaped and
    // a blank becomes '+'.
    if (ascii_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string blanks(text);
  // Must run before the percent decoding, or an encoded plus would turn into a blank too:
  // "a+b%2Bc" has to give "a b+c".
  std::ranges::replace(blanks, '+', ' ');
  return base::percent_decode(blanks);
}

namespace {

bool https_or_stand_in(const UrlParts& parts) {
  const bool stand_in = parts.scheme == "http" && (parts.host == "127.0.0.1" || parts.host == "[::1]");
  return !parts.host.empty() && (parts.scheme == "https" || stand_in);
}

}  // namespace

bool https_or_loopback_url(std::string_view url) {
  const auto parts = parse_url(url);
  return parts && https_or_stand_in(*parts);
}

BaseReach base_reach(std::string_view base) {
  const auto parts = parse_url(base);
  // The host is compared as text with two loopback literals, so "localhost" does not count. A base
  // that does not parse gets other_machines, which is the stricter reach.
  const bool stand_in = parts && (parts->scheme == "http" || parts->scheme == "https") &&
                        (parts->host == "127.0.0.1" || parts->host == "[::1]");
  return stand_in ? BaseReach::this_machine : BaseReach::other_machines;
}

bool reachable_from(std::string_view url, BaseReach reach) {
  if (reach == BaseReach::this_machine) return https_or_loopback_url(url);
  const auto parts = parse_url(url);
  if (!parts || parts->scheme != "https" || parts->host.empty()) return false;
  // A name that this machine answers itself (RFC 6761), in any case, with or
  // without the root's dot.
  std::string host = parts->host;
  if (host.ends_with('.')) host.pop_back();
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (host == "localhost" || host.ends_with(".localhost")) return false;
  const auto address = host_address(*parts);
  // A host that is a name passes here without being looked up; only literal addresses are judged.
  return !address || !is_local_network_address(*address);
}

std::expected<std::string, std::string> service_base_url(std::string_view name, std::string_view value) {
  const auto refused = [&] { return std::unexpected(fmt::format("{} must be an https:// URL", name)); };
  auto parsed = detail::parse_url_handle(value);
  if (parsed.code != CURLUE_OK) return refused();
  // A base is scheme, host, port and path: a user name, query or fragment
  // would end up in front of, or around, the paths appended to it.
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    if (detail::url_part(parsed.handle.get(), part)) return refused();
  }
  if (!https_or_stand_in(detail::url_parts(parsed.handle.get()))) return refused();
  const auto kept = value.find_last_not_of('/');
  return std::string(value.substr(0, kept == std::string_view::npos ? 0 : kept + 1));
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
  return fmt::format("http://127.0.0.1:{}{}", port, path);
}

}  // namespace zelvane::net
