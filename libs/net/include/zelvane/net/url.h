#pragma once
// URL parts, read and resolved by curl's URL parser (never by hand), so that
// what is checked is what the exchange then fetches.
//
// The parser accepts any scheme followed by "://" (and "file:"); it lower-cases
// the scheme, keeps the host's case, writes IPv4 hosts in dotted-quad form
// ("http://0x7f000001/" has the host 127.0.0.1) and keeps IPv6 hosts in
// brackets. Blanks and control characters are refused, not encoded.
// Every function is thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/ip_address.h"

namespace zelvane::net {

struct UrlParts {
  std::string scheme{};  // lower case: "https"
  // "example.com", "127.0.0.1", "[::1]"; empty when the URL has none
  // (file:///x). A non-ASCII name comes in its ASCII "xn--" form where the
  // installed curl can give it (7.88 cannot: there it stays as written).
  std::string host{};
  // The URL's port, else the scheme's default (80, 443, ...); 0 when neither exists.
  std::uint16_t port = 0;
  bool port_given = false;
  std::string path{};      // "/" at least for http(s); percent escapes kept
  std::string query{};     // after "?", escapes kept; empty when none
  std::string fragment{};  // after "#"; empty when none
};

// The parts of an absolute URL, or curl's description of why it is not one
// ("Bad scheme", "No host part in the URL", ...).
[[nodiscard]] std::expected<UrlParts, std::string> parse_url(std::string_view text);

// The host as an IP address when it is an IPv4 or (bracketed) IPv6 literal.
[[nodiscard]] std::optional<IpAddress> host_address(const UrlParts& url);

// `reference` (absolute, or relative such as "/next", "../b" or "?page=2", as a
// Location header gives it) resolved against the absolute URL `base`; the
// absolute result, or curl's description of the failure.
[[nodiscard]] std::expected<std::string, std::string> resolve_url_reference(std::string_view base,
                                                                            std::string_view reference);

// The form of a URL that failure texts show: without user name, password,
// query and fragment ("https://u:p@h.com/a?key=1#x" gives "https://h.com/a"),
// normalised by the parser (a bare host gains "/"). A text that does not parse
// is cut before its first "?" or "#".
[[nodiscard]] std::string url_for_messages(std::string_view text);

// Percent-encoding of one query value or path segment: every byte other than
// the ASCII letters, the digits and "-", ".", "_", "~" becomes "%" and two
// upper-case hexadecimal digits ("a b&" gives "a%20b%26").
[[nodiscard]] std::string percent_encode(std::string_view text);

// Form encoding of one query value: the ASCII letters, the digits and "*",
// "-", ".", "_" are kept, a blank becomes "+", every other byte "%" and two
// upper-case hexadecimal digits ("a b~" gives "a+b%7E").
[[nodiscard]] std::string form_encode(std::string_view text);

// One key or value of form-encoded data read back: "+" a blank, "%" and two
// hexadecimal digits that byte, any other "%" kept ("a+b%26c%zz" gives
// "a b&c%zz"). Bytes, not necessarily UTF-8.
[[nodiscard]] std::string form_decode(std::string_view text);

// True for an https URL, and for an http one to the literal 127.0.0.1 or
// [::1] (a stand-in on this machine); false for anything else, text that is
// no URL included.
[[nodiscard]] bool https_or_loopback_url(std::string_view url);

// How far the replies of a configured base may lead: a base on this machine
// (http or https to the literal 127.0.0.1 or [::1], a stand-in) may send its
// callers back to this machine, over plain http too; any other base only to
// https addresses of other machines.
enum class BaseReach { other_machines, this_machine };

// this_machine for a base that is a stand-in on this machine, else other_machines
// (text that is no URL included).
[[nodiscard]] BaseReach base_reach(std::string_view base);

// Whether a request that started from a base of `reach` may fetch `url` (an
// address a reply gave: a redirect's target, a signed address):
//   other_machines  https, to a host that is neither "localhost" (or a name
//                   under it) nor a loopback or local-network literal
//                   (is_local_network_address, IPv4 embedded in IPv6 included)
//   this_machine    https_or_loopback_url
// False for text that is no URL.
[[nodiscard]] bool reachable_from(std::string_view url, BaseReach reach);

// The base address of a remote service as configured under the setting
// `name`: https (scheme, host, optional port and path), or http to the literal
// 127.0.0.1 or [::1] (a stand-in on this machine). Every "/" at its end is
// removed, so that a path beginning with "/" is appended to it. Anything else
// (text that is no URL, a URL with a user name, password, query or fragment):
// name + " must be an https:// URL".
[[nodiscard]] std::expected<std::string, std::string> service_base_url(std::string_view name, std::string_view value);

// "http://127.0.0.1:" + port + path; `path` begins with "/".
[[nodiscard]] std::string loopback_url(std::uint16_t port, std::string_view path);

}  // namespace zelvane::net
