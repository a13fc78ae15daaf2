#pragma once
// Building an HTTP client: what a caller asks before its first exchange where
// its steps say a client is built. Every exchange makes an easy handle of its
// own (exchange.h), so building holds nothing: it tells whether handles can be
// made, which fails only when libcurl's global initialisation failed (its TLS
// and resolver back ends) or memory ran out.
//
// Texts (CAUSE is libcurl's description, curl_easy_strerror: "Failed
// initialization", "Out of memory"):
//   build_client            CAUSE alone; the caller says what it was doing
//   http_client_build_error "Failed to build HTTP client: " + CAUSE, the
//                           form the downloads report
// An exchange that cannot make its handle fails as not sent ("error sending
// request for url (U)"); nothing goes out.
//
// Thread-safe.

#include <expected>
#include <string>

namespace zelvane::net {

// Nothing when exchanges can make their handles, else CAUSE.
[[nodiscard]] std::expected<void, std::string> build_client();

// A built client passes through; a failure becomes "Failed to build HTTP client: " + CAUSE.
[[nodiscard]] std::expected<void, std::string> http_client_build_error(std::expected<void, std::string> built);

// For tests: while one lives, build_client() and every exchange's handle fail
// with `cause` as libcurl's, in every thread. One at a time.
class ScopedClientBuildFailure {
 public:
  explicit ScopedClientBuildFailure(std::string cause);
  ~ScopedClientBuildFailure();
  ScopedClientBuildFailure(const ScopedClientBuildFailure&) = delete;
  ScopedClientBuildFailure& operator=(const ScopedClientBuildFailure&) = delete;
};

}  // namespace zelvane::net
