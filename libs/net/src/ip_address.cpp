/*
 * Keeps an IPv4 or IPv6 address as octets in network order, in one 16-byte array with a flag for
 * the family. An IPv4 address uses the first four octets, and octets() shows just those. Text is
 * read and written through inet_pton and inet_ntop.
 */
#include "zelvane/net/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace zelvane::net {

IpAddress IpAddress::v4(const std::array<std::uint8_t, 4>& octets) {
  IpAddress address;
  std::memcpy(address.octets_.data(), octets.data(), octets.size());
  return address;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& octets) {
  IpAddress address;
  address.v6_ = true;
  address.octets_ = octets;
  return address;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string; anything longer than the longest
  // IPv6 text is no address.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buffer[INET6_ADDRSTRLEN] = {};
  std::memcpy(buffer, text.data(), text.size());
  std::array<std::uint8_t, 16> octets{};
  if (::inet_pton(AF_INET, buffer, octets.data()) == 1) return v4({octets[0], octets[1], octets[2], octets[3]});
  // Reached when the text is no IPv4 address; a success overwrites all 16 octets.
  if (::inet_pton(AF_INET6, buffer, octets.data()) == 1) return v6(octets);
  return std::nullopt;
}

std::span<const std::uint8_t> IpAddress::octets() const {
  return {octets_.data(), v6_ ? std::size_t{16} : std::size_t{4}};
}

bool IpAddress::is_loopback() const {
  if (!v6_) return octets_[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return octets_ == kLoopback;
}

std::string IpAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6_ ? AF_INET6 : AF_INET, octets_.data(), buffer, sizeof buffer);
  return buffer;
}

}  // namespace zelvane::net
