/*
 * Checks that a client handle can be built, and how a forced build failure shows up in
 * build_client, in exchange and in the error text used for downloads.
 */
#include "zelvane/net/client.h"

#include <gtest/gtest.h>

#include "zelvane/net/exchange.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::net {
namespace {

TEST(Client, BuildsUnlessHandlesCannotBeMade) {
  TestServer server;
  server.http().Get("/echo", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("pong", "text/plain");
  });
  server.start();

  ASSERT_TRUE(build_client().has_value());
  ASSERT_TRUE(exchange({.url = server.url("/echo")}).has_value());
  {
    // The forced failure lasts as long as this object, so building works again after the block.
    const ScopedClientBuildFailure failure("Out of memory");
    EXPECT_EQ(build_client(), std::unexpected(std::string("Out of memory")));
    // An exchange cannot make its handle either, and sends nothing.
    EXPECT_EQ(exchange({.url = server.url("/echo")}), std::unexpected(sending_error_text(server.url("/echo"))));
  }
  EXPECT_TRUE(build_client().has_value());
  // Only the first exchange reached the server; the one made during the forced failure sent
  // nothing.
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(Client, BuildErrorTextOfTheDownloads) {
  EXPECT_TRUE(http_client_build_error({}).has_value());
  EXPECT_EQ(http_client_build_error(std::unexpected(std::string("Failed initialization"))),
            std::unexpected(std::string("Failed to build HTTP client: Failed initialization")));
}

}  // namespace
}  // namespace zelvane::net
