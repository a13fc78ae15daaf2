/*
 * Checks which addresses count as local and what the download guard does with them. The first test
 * feeds is_local_network_address directly; the next two run whole URLs through
 * validate_download_url with a FakeResolver, which answers from a fixed map and logs each
 * question, so the tests can tell both the verdict and whether a lookup took place. The last test
 * runs the real system resolver, on numeric hosts only, so it needs no name service.
 */
#include "zelvane/net/address_guard.h"

#include <map>

#include <gtest/gtest.h>

namespace zelvane::net {
namespace {

IpAddress ip(std::string_view text) {
  // A typo in a table fails the test here, and the fallback address lets the run go on to the
  // remaining rows. ASSERT_TRUE is not possible in a function that returns a value.
  auto address = IpAddress::parse(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(IpAddress());
}

TEST(LocalNetworkAddress, EachRangeWithItsNeighbours) {
  struct Row {
    const char* address;
    bool local;
  };
  const Row rows[] = {
      {"0.0.0.0", true},
      {"0.255.255.255", true},
      {"1.0.0.0", false},
      {"9.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"126.255.255.255", false},
      {"127.0.0.1", true},
      {"127.255.255.255", true},
      {"128.0.0.0", false},
      {"169.253.255.255", false},
      {"169.254.0.0", true},
      {"169.254.169.254", true},
      {"169.255.0.0", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.0.1", true},
      {"172.32.0.1", false},
      {"192.167.255.255", false},
      {"192.168.0.0", true},
      {"192.168.255.255", true},
      {"192.169.0.0", false},
      {"224.0.0.1", false},
      {"192.0.2.1", false},
      {"8.8.8.8", false},
      {"255.255.255.254", false},
      {"255.255.255.255", true},
      // IPv6
      {"::", true},
      {"::1", true},
      {"::2", true},  // IPv4-compatible 0.0.0.2
      {"fbff:ffff::1", false},
      {"fc00::", true},
      {"fdff:ffff::1", true},
      {"fe00::1", false},
      {"fe7f::1", false},
      {"fe80::", true},
      {"febf:ffff::1", true},
      {"fec0::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:8.8.8.8", false},
      {"::ffff:172.32.0.1", false},
      // The other forms that carry an IPv4 address are judged by it.
      {"::127.0.0.1", true},
      {"::192.168.1.1", true},
      {"::8.8.8.8", false},
      {"::1:0:0:1", false},
      {"64:ff9b::7f00:1", true},
      {"64:ff9b::10.0.0.1", true},
      {"64:ff9b::808:808", false},
      {"64:ff9b:1::7f00:1", false},
      {"2002:7f00:1::", true},
      {"2002:c0a8:101::1", true},
      {"2002::", true},
      {"2002:808:808::1", false},
      {"2003:7f00:1::", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(is_local_network_address(ip(row.address)), row.local);
  }
}

// A resolver that knows a few names and counts nothing it is not asked.
struct FakeResolver {
  std::map<std::string, std::vector<std::string>> names;
  // Host and port of each lookup, in call order; the tests compare it exactly.
  std::vector<std::pair<std::string, std::uint16_t>> asked{};

  Resolver resolver() {
    // The closure keeps a pointer to this object, so the FakeResolver has to outlive the Resolver
    // made from it.
    return [this](const std::string& host, std::uint16_t port) -> std::expected<std::vector<IpAddress>, std::string> {
      // Logged before the search, so a name that is not found still shows up in the list.
      asked.emplace_back(host, port);
      const auto it = names.find(host);
      if (it == names.end()) return std::unexpected("Name or service not known");
      // A known name with no addresses gives an empty list, which is a success and not an error.
      // The guard has to refuse that case itself.
      std::vector<IpAddress> addresses;
      for (const auto& text : it->second) addresses.push_back(ip(text));
      return addresses;
    };
  }
};

TEST(ValidateDownloadUrl, RefusesWithTheGuardsMessages) {
  // mixed.example has one public and one local address: a single local one is enough to refuse the
  // whole host.
  FakeResolver dns{{{"cdn.example", {"93.184.216.34"}},
                    {"own-machine", {"127.0.0.1", "::1"}},
                    {"mixed.example", {"93.184.216.34", "192.168.1.20"}},
                    {"empty.example", {}}}};
  struct Row {
    const char* url;
    const char* message;
  };
  // The row order matters, because the list of lookups after the loop follows it. The two
  // resolution failures differ in their message: the resolver's own text is appended only when it
  // reported an error, not when its list was empty.
  const Row rows[] = {
      {"ftp://cdn.example/a.jpg", "Only http(s) downloads are supported"},
      {"file:///etc/passwd", "Only http(s) downloads are supported"},
      {"cdn.example/a.jpg", "Invalid download URL"},
      {"", "Invalid download URL"},
      {"http://exa mple.com/", "Invalid download URL"},
      {"http://", "Download URL has no host"},
      {"http://own-machine/x", "Downloads from local network addresses are not allowed"},
      {"http://mixed.example/x", "Downloads from local network addresses are not allowed"},
      {"http://nowhere.example/x", "Could not resolve download host: Name or service not known"},
      {"http://empty.example/x", "Could not resolve download host"},
      {"http://127.0.0.1/", "Downloads from local network addresses are not allowed"},
      {"http://[::1]/", "Downloads from local network addresses are not allowed"},
      {"http://10.1.2.3/", "Downloads from local network addresses are not allowed"},
      {"http://172.31.0.1/", "Downloads from local network addresses are not allowed"},
      {"http://192.168.1.10/", "Downloads from local network addresses are not allowed"},
      {"http://169.254.169.254/latest/meta-data", "Downloads from local network addresses are not allowed"},
      {"http://100.64.0.1/", "Downloads from local network addresses are not allowed"},
      {"http://0.0.0.0/", "Downloads from local network addresses are not allowed"},
      {"http://[::ffff:192.168.0.1]/", "Downloads from local network addresses are not allowed"},
      {"http://[fd00::1]/", "Downloads from local network addresses are not allowed"},
      {"http://[fe80::1%25eth0]/", "Downloads from local network addresses are not allowed"},
      // Other spellings of 127.0.0.1 that the parser normalises.
      {"http://2130706433/", "Downloads from local network addresses are not allowed"},
      {"http://0x7f.1/", "Downloads from local network addresses are not allowed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto checked = validate_download_url(row.url, dns.resolver());
    // Has to stop the test on failure, since error() may only be read when there is no value.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), row.message);
  }
  // Only names are resolved, with the scheme's port, and only for http(s).
  const std::vector<std::pair<std::string, std::uint16_t>> asked = {
      {"own-machine", 80}, {"mixed.example", 80}, {"nowhere.example", 80}, {"empty.example", 80}};
  EXPECT_EQ(dns.asked, asked);
}

TEST(ValidateDownloadUrl, HandsBackTheCheckedAddressesForPinning) {
  FakeResolver dns{{{"cdn.example", {"93.184.216.34", "2606:2800:220:1::1"}}}};
  struct Row {
    const char* url;
    const char* host;
    std::uint16_t port;
    std::vector<const char*> addresses;
    bool resolved;
  };
  // The port is the URL's own or the scheme's default, 443 or 80. A literal address comes back as
  // its own single entry with no lookup, and an IPv6 host keeps its brackets in host but not in
  // addresses.
  const Row rows[] = {
      {"https://cdn.example/a.jpg", "cdn.example", 443, {"93.184.216.34", "2606:2800:220:1::1"}, true},
      {"http://cdn.example/a.jpg?x=1", "cdn.example", 80, {"93.184.216.34", "2606:2800:220:1::1"}, true},
      {"HTTP://cdn.example:8080/", "cdn.example", 8080, {"93.184.216.34", "2606:2800:220:1::1"}, true},
      {"http://172.32.0.1/", "172.32.0.1", 80, {"172.32.0.1"}, false},
      {"http://100.128.0.1:81/", "100.128.0.1", 81, {"100.128.0.1"}, false},
      {"https://[fec0::1]/", "[fec0::1]", 443, {"fec0::1"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // The fake serves all rows, so the log is emptied to hold only this row's lookups.
    dns.asked.clear();
    const auto pin = validate_download_url(row.url, dns.resolver());
    ASSERT_TRUE(pin.has_value()) << pin.error();
    EXPECT_EQ(pin->host, row.host);
    EXPECT_EQ(pin->port, row.port);
    std::vector<std::string> got;
    for (const auto& address : pin->addresses) got.push_back(address.text());
    // The order is compared too: the addresses must come back as the resolver listed them.
    EXPECT_EQ(got, std::vector<std::string>(row.addresses.begin(), row.addresses.end()));
    if (row.resolved) {
      EXPECT_EQ(dns.asked, (std::vector<std::pair<std::string, std::uint16_t>>{{row.host, row.port}}));
    } else {
      EXPECT_TRUE(dns.asked.empty());
    }
  }
}

TEST(SystemResolver, AnswersNumericHostsWithoutDuplicates) {
  const auto resolve = system_resolver();
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    const auto addresses = resolve(host, 80);
    ASSERT_TRUE(addresses.has_value()) << addresses.error();
    // A lookup that reports an address once per socket type would give more than one entry here.
    ASSERT_EQ(addresses->size(), 1u);
    EXPECT_EQ(addresses->front().text(), host);
  }
}

}  // namespace
}  // namespace zelvane::net
