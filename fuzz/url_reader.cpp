// Addresses as replies and settings give them: a URL, and a reference
// resolved against it (the text after the first newline, as a Location).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvane/net/address_guard.h"
#include "zelvane/net/url.h"

namespace net = zelvane::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view url = input.substr(0, newline);
  const std::string_view reference = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto parts = net::parse_url(url);
  const auto address = parts ? net::host_address(*parts) : std::nullopt;
  // A reply may send a caller from another machine's base only to https on
  // another machine.
  if (net::reachable_from(url, net::BaseReach::other_machines)) {
    if (!parts || parts->scheme != "https") __builtin_trap();
    if (address && net::is_local_network_address(*address)) __builtin_trap();
  }
  if (net::https_or_loopback_url(url) != net::reachable_from(url, net::BaseReach::this_machine)) __builtin_trap();
  if (net::base_reach(url) == net::BaseReach::this_machine && !(address && address->is_loopback())) __builtin_trap();

  // What a message shows of an address holds no query or fragment.
  if (net::url_for_messages(url).find_first_of("?#") != std::string::npos) __builtin_trap();

  // A resolved reference reads back as an address.
  if (auto resolved = net::resolve_url_reference(url, reference)) {
    if (!net::parse_url(*resolved)) __builtin_trap();
  }
  (void)net::service_base_url("ZELVANE_FUZZ_URL", url);
  return 0;
}
