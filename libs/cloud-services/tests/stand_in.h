#pragma once
// Raw replies and base lookups for the cloud services' stand-ins.

#include <string>
#include <string_view>

#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/net/url.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::cloud_services::test {

// One whole HTTP/1.1 reply that closes its connection.
using net::raw_reply;

// Every service at `base`.
inline ServiceBases bases_at(std::string base) {
  return [base = std::move(base)](Service) -> std::expected<std::string, std::string> { return base; };
}

// Every service's base set to `value`, judged as the program judges it.
inline ServiceBases bases_set_to(std::string value) {
  return
      [value = std::move(value)](Service service) { return net::service_base_url(service_variable(service), value); };
}

}  // namespace zelvane::cloud_services::test
