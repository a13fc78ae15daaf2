#pragma once
// Endpoints to and from the system's socket addresses.

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

#include "zelvane/net/ip_address.h"

namespace zelvane::net::detail {

// The endpoint of an AF_INET or AF_INET6 address; none for another family.
[[nodiscard]] std::optional<Endpoint> endpoint_from_sockaddr(const sockaddr* address);

// Writes `endpoint` into `out` (zeroed first); the length of what was written.
[[nodiscard]] socklen_t sockaddr_from_endpoint(const Endpoint& endpoint, sockaddr_storage& out);

}  // namespace zelvane::net::detail
