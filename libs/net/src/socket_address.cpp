/*
 * Converts between the system's socket address structs and Endpoint, in both directions. The
 * address bytes are copied unchanged because both sides keep them in network order, while the port
 * is swapped between network and host order.
 */
#include "socket_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

namespace zelvane::net::detail {

std::optional<Endpoint> endpoint_from_sockaddr(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &v4->sin_addr, octets.size());
    return Endpoint{IpAddress::v4(octets), ntohs(v4->sin_port)};
  }
  if (address->sa_family != AF_INET6) return std::nullopt;
  // An Endpoint is built from octets and port alone, so a scope id in the sockaddr is not carried
  // over.
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  std::array<std::uint8_t, 16> octets{};
  std::memcpy(octets.data(), &v6->sin6_addr, octets.size());
  return Endpoint{IpAddress::v6(octets), ntohs(v6->sin6_port)};
}

socklen_t sockaddr_from_endpoint(const Endpoint& endpoint, sockaddr_storage& out) {
  out = {};
  const auto octets = endpoint.address.octets();
  if (endpoint.address.is_v4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(endpoint.port);
    // The copy takes its length from the address, so octets() has to give 4 bytes here and 16 in
    // the IPv6 branch.
    std::memcpy(&v4->sin_addr, octets.data(), octets.size());
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(endpoint.port);
  std::memcpy(&v6->sin6_addr, octets.data(), octets.size());
  return sizeof(sockaddr_in6);
}

}  // namespace zelvane::net::detail
