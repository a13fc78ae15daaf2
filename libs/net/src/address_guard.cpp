/*
 * Checks a download URL and turns it into a pin of host, port and addresses, or an error text. The
 * URL must parse, use http or https and name a host; a literal address is taken as it stands, any
 * other host goes to the resolver. A single local address among the results refuses the URL. The
 * pin carries the very addresses that were checked, so a caller that connects to them needs no
 * second lookup.
 */
#include "zelvane/net/address_guard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

#include "socket_address.h"
#include "url_parser.h"
#include "zelvane/net/url.h"

namespace zelvane::net {

namespace {

bool in_v4_range(std::span<const std::uint8_t> octets, std::uint32_t network, int prefix) {
  const std::uint32_t value = (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
                              (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
  // Shifting a 32-bit value by 32 is undefined, so prefix 0 has its own mask. For prefix 12 the
  // mask is 0xFFF00000: 0xAC140101 becomes 0xAC100000 and matches that network. A network with
  // bits set below its prefix would match nothing.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (value & mask) == network;
}

bool is_local_v4(std::span<const std::uint8_t> octets) {
  struct Range {
    std::uint32_t network;
    int prefix;
  };
  static constexpr Range kLocal[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},
      {0xA9FE0000, 16}, {0xAC100000, 12}, {0xC0A80000, 16}, {0xFFFFFFFF, 32},
  };
  return std::ranges::any_of(kLocal, [&](const Range& r) { return in_v4_range(octets, r.network, r.prefix); });
}

bool starts_with(std::span<const std::uint8_t> o, std::initializer_list<std::uint8_t> prefix) {
  // Reads as many octets as the prefix has, so the address must be at least that long.
  return std::equal(prefix.begin(), prefix.end(), o.begin());
}

// The IPv4 address an IPv6 one carries, where the form says where it sits:
// IPv4-mapped ::ffff:a.b.c.d, IPv4-compatible ::a.b.c.d (:: and ::1 among
// them), NAT64 64:ff9b::a.b.c.d and 6to4 2002:AABB:CCDD::/48.
std::optional<std::span<const std::uint8_t>> embedded_v4(std::span<const std::uint8_t> o) {
  if (starts_with(o, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})) return o.subspan(12, 4);
  if (starts_with(o, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return o.subspan(12, 4);
  if (starts_with(o, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) return o.subspan(12, 4);
  if (starts_with(o, {0x20, 0x02})) return o.subspan(2, 4);
  return std::nullopt;
}

bool is_local_v6(std::span<const std::uint8_t> o) {
  // The carried address alone decides, either way: none of these forms overlaps the two ranges
  // below.
  if (const auto v4 = embedded_v4(o)) return is_local_v4(*v4);  // :: and ::1 give 0.0.0.0/8
  if ((o[0] & 0xFE) == 0xFC) return true;                       // fc00::/7
  // The top two bits of the second octet must be 10, so fe80 to febf match.
  return o[0] == 0xFE && (o[1] & 0xC0) == 0x80;                 // fe80::/10
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

std::expected<std::vector<IpAddress>, std::string> resolve_with_getaddrinfo(const std::string& host,
                                                                            std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw);
  const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  // EAI_SYSTEM leaves the cause in errno, which must be read before another call changes it.
  if (rc == EAI_SYSTEM) return std::unexpected(std::string(std::strerror(errno)));
  if (rc != 0) return std::unexpected(std::string(gai_strerror(rc)));
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    const auto endpoint = detail::endpoint_from_sockaddr(entry->ai_addr);
    // Skips entries that give no endpoint and addresses already listed, keeping the resolver's
    // order. The list can end up empty, which validate_download_url() turns into an error.
    if (endpoint && std::ranges::find(addresses, endpoint->address) == addresses.end()) {
      addresses.push_back(endpoint->address);
    }
  }
  return addresses;
}

}  // namespace

Resolver system_resolver() { return &resolve_with_getaddrinfo; }

bool is_local_network_address(const IpAddress& address) {
  return address.is_v4() ? is_local_v4(address.octets()) : is_local_v6(address.octets());
}

std::string download_host_error(std::string_view cause) {
  return "Could not resolve download host: " + std::string(cause);
}

std::expected<AddressPin, std::string> validate_download_url(std::string_view url, const Resolver& resolve) {
  auto parsed = detail::parse_url_handle(url);
  if (parsed.code == CURLUE_NO_HOST) return std::unexpected("Download URL has no host");
  if (parsed.code != CURLUE_OK) return std::unexpected("Invalid download URL");
  const auto parts = detail::url_parts(parsed.handle.get());
  if (parts.scheme != "http" && parts.scheme != "https") {
    return std::unexpected("Only http(s) downloads are supported");
  }
  if (parts.host.empty()) return std::unexpected("Download URL has no host");

  AddressPin pin{parts.host, parts.port, {}};
  if (auto literal = host_address(parts)) {
    pin.addresses.push_back(*literal);
  } else {
    auto resolved = resolve(parts.host, parts.port);
    if (!resolved) return std::unexpected(download_host_error(resolved.error()));
    if (resolved->empty()) return std::unexpected("Could not resolve download host");
    pin.addresses = std::move(*resolved);
  }
  if (std::ranges::any_of(pin.addresses, is_local_network_address)) {
    return std::unexpected("Downloads from local network addresses are not allowed");
  }
  return pin;
}

}  // namespace zelvane::net
