#pragma once
// The download address guard: an address taken from outside (the interface, a
// redirect) is fetched only when it is http or https and every address its
// host resolves to is public.
//
// Local, by is_local_network_address:
//   IPv4  0.0.0.0/8  10.0.0.0/8  100.64.0.0/10  127.0.0.0/8  169.254.0.0/16
//         172.16.0.0/12  192.168.0.0/16  255.255.255.255
//   IPv6  fc00::/7  fe80::/10, and the forms that carry an IPv4 address when
//         that address is local: IPv4-mapped ::ffff:0:0/96, IPv4-compatible
//         ::/96 (:: and ::1 among them), NAT64 64:ff9b::/96 (the last four
//         octets) and 6to4 2002::/16 (octets 2 to 5)
// Everything else is public (multicast, documentation and site-local fec0::/10
// included).
//
// validate_download_url fails with exactly one of
//   "Invalid download URL"                      the text is no URL to curl's parser
//   "Only http(s) downloads are supported"      another scheme
//   "Download URL has no host"
//   "Could not resolve download host: " + the resolver's error
//   "Could not resolve download host"           the resolver answered no address
//   "Downloads from local network addresses are not allowed"
// An IP literal host is taken as the only address, without resolution; a name
// is resolved with the URL's port, else 80 (http) or 443 (https), and its
// addresses are judged in the resolver's order.
//
// The guard holds no state and fetches nothing. A fetch that follows it must
// connect only to the addresses it checked: pass the returned AddressPin to
// the exchange (Request::pins), or the name may resolve elsewhere at connect.
// Thread-safe; system_resolver blocks the calling thread on getaddrinfo.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/net/ip_address.h"

namespace zelvane::net {

// A host and port bound to the addresses a fetch may connect to.
struct AddressPin {
  std::string host{};  // as the URL writes it: a name, a dotted quad or a bracketed IPv6 literal
  std::uint16_t port = 0;
  std::vector<IpAddress> addresses{};  // in the resolver's order; never empty when handed out by the guard
};

// A host name's addresses, or the resolver's error text.
using Resolver =
    std::function<std::expected<std::vector<IpAddress>, std::string>(const std::string& host, std::uint16_t port)>;

// getaddrinfo (any family, stream sockets), duplicates dropped, order kept; the
// error text is gai_strerror's (strerror's for a system error).
[[nodiscard]] Resolver system_resolver();

[[nodiscard]] bool is_local_network_address(const IpAddress& address);

// "Could not resolve download host: " + cause.
[[nodiscard]] std::string download_host_error(std::string_view cause);

// The host, port and checked addresses of an acceptable download address, or
// one of the six messages above.
[[nodiscard]] std::expected<AddressPin, std::string> validate_download_url(std::string_view url,
                                                                           const Resolver& resolve = system_resolver());

}  // namespace zelvane::net
