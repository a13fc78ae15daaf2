#pragma once
// An IPv4 or IPv6 address as its octets: what the resolver answers, what the
// address guard judges and what an exchange pins a host name to; with a port,
// the endpoint a connection goes to.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::net {

class IpAddress {
 public:
  // 0.0.0.0.
  IpAddress() = default;
  [[nodiscard]] static IpAddress v4(const std::array<std::uint8_t, 4>& octets);
  [[nodiscard]] static IpAddress v6(const std::array<std::uint8_t, 16>& octets);
  // Dotted-quad IPv4 ("192.168.0.1") or IPv6 text without brackets or zone
  // ("::ffff:192.168.0.1"); none for anything else, host names included.
  [[nodiscard]] static std::optional<IpAddress> parse(std::string_view text);

  [[nodiscard]] bool is_v4() const { return !v6_; }
  // 127.0.0.0/8 or ::1.
  [[nodiscard]] bool is_loopback() const;
  // Four octets for IPv4, sixteen for IPv6, in network order.
  [[nodiscard]] std::span<const std::uint8_t> octets() const;
  // The canonical text ("10.1.2.3", "::1"); IPv6 without brackets.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;

 private:
  bool v6_ = false;
  std::array<std::uint8_t, 16> octets_{};
};

// An address and a TCP port: where a connection goes.
struct Endpoint {
  IpAddress address{};
  std::uint16_t port = 0;
};

}  // namespace zelvane::net
