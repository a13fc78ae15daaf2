/*
 * Runs exchange_following against a local server whose routes redirect in chains, slowly, after a
 * post or to a URL that cannot be parsed. The fixture sets up the routes and starts the server
 * before each test. Most routes record their requests, so a test can compare what the client
 * returned with what reached the server. The tests cover the redirect limit, the check on each
 * target, the kinds and texts of failures, the time limit and the statuses that are followed.
 */
#include "zelvane/net/redirects.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelvane/net/url.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::net {
namespace {

class RedirectsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& http = server.http();
    // /hop/N redirects N more times (relative Locations), then lands on /end.
    http.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      // The route's pattern lets through digits alone, so std::stoi has a number to read.
      const int left = std::stoi(req.matches[1]);
      res.status = 302;
      // From /hop/0 the target "../end?x=1" resolves to /end?x=1. Counting that last step, /hop/N
      // makes N + 1 redirects: /hop/4 makes 5.
      res.set_header("Location", left == 0 ? "../end?x=1" : fmt::format("/hop/{}", left - 1));
      // A body that differs from "landed", so a redirect's body passed on to the sink would show
      // in the test's result.
      res.set_content("redirect body", "text/plain");
    });
    http.Get("/end", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_content("landed", "text/plain");
    });
    http.Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = 303;
      res.set_header("Location", "/end");
    });
    // Sends a Location with each status, so the status alone decides whether the client goes on.
    http.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/end");
    });
    // /slow/N waits 300 ms, then redirects to /slow/N-1, and /slow/0 to /end.
    http.Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const int left = std::stoi(req.matches[1]);
      res.status = 302;
      res.set_header("Location", left == 0 ? "/end" : fmt::format("/slow/{}", left - 1));
    });
    http.Get("/bad-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // The space in the host makes this an invalid URL, so there is no target to go on to.
      res.set_header("Location", "http://exa mple/");
    });
    // Comes last because the server's thread begins to take requests here, and the routes must be
    // in place by then.
    server.start();
  }

  // GoogleTest builds a new fixture for each test, so the record of requests starts empty.
  TestServer server;
};

TEST_F(RedirectsTest, FollowsUpToTheLimitWithEachTargetChecked) {
  std::vector<std::string> checked;
  // /hop/4 makes exactly 5 redirects, so a limit of 5 must still let the chain finish.
  const RedirectRules rules{.max_redirects = 5, .check = [&](Request& next) {
                              checked.push_back(next.url);
                              return true;
                            }};
  std::vector<std::string> seen_heads;
  std::string body;
  const BodySink sink{.on_head =
                          [&](const ResponseHead& head) {
                            seen_heads.push_back(std::to_string(head.status));
                            return true;
                          },
                      .on_piece =
                          [&](std::string_view piece) {
                            body.append(piece);
                            return true;
                          }};
  const auto reply = exchange_following({.url = server.url("/hop/4")}, rules, sink);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(body, "landed");
  // Only the answer's head reached the sink; redirect bodies stayed unread.
  EXPECT_EQ(seen_heads, std::vector<std::string>{"200"});
  // Stops the test on a wrong count, since the lines below index up to 4. The five targets are
  // /hop/3, /hop/2, /hop/1, /hop/0 and /end; the first URL is not checked.
  ASSERT_EQ(checked.size(), 5u);
  EXPECT_EQ(checked[0], server.url("/hop/3"));
  EXPECT_EQ(checked[4], server.url("/end?x=1"));
  EXPECT_EQ(server.requests().back().target, "/end?x=1");
}

TEST_F(RedirectsTest, StopsWithTheirKinds) {
  // Built from the first URL without its query: the text for a chain that is too long must name
  // where it began, not the last hop, and must not show the query.
  const std::string first_text = sending_error_text(server.url("/hop/5"));
  const auto too_many = exchange_following({.url = server.url("/hop/5?key=SECRET")}, {.max_redirects = 5});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().kind, RedirectStop::Kind::too_many);
  EXPECT_EQ(too_many.error().text, first_text);
  // The requests are /hop/5 down to /hop/0. The answer of /hop/0 is the sixth redirect, one over
  // the limit.
  EXPECT_EQ(server.requests().size(), 6u);  // the sixth redirect is not requested

  // The server still holds the requests of the case above, so the next count is taken relative to
  // this one.
  const auto before = server.requests().size();
  const auto refused =
      exchange_following({.url = server.url("/hop/1")}, {.max_redirects = 5, .check = [](Request&) { return false; }});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, RedirectStop::Kind::refused);
  EXPECT_EQ(refused.error().text, sending_error_text(server.url("/hop/1")));
  // Just /hop/1 itself was sent; the refused target /hop/0 never reached the server.
  EXPECT_EQ(server.requests().size(), before + 1);

  // A Location that cannot be resolved ends with the same kind as a target that the check turns
  // down.
  const auto unresolvable = exchange_following({.url = server.url("/bad-location")}, {});
  ASSERT_FALSE(unresolvable.has_value());
  EXPECT_EQ(unresolvable.error().kind, RedirectStop::Kind::refused);

  // Relies on nothing listening on port 1, so the connection fails before there is any redirect.
  const auto not_sent = exchange_following({.url = "http://127.0.0.1:1/x"}, {});
  ASSERT_FALSE(not_sent.has_value());
  EXPECT_EQ(not_sent.error().kind, RedirectStop::Kind::not_sent);
  EXPECT_EQ(not_sent.error().text, sending_error_text("http://127.0.0.1:1/x"));
}

// Three hops of at least 300 ms each: each within 700 ms, the chain not. The
// hop that the limit cuts depends on the machine's speed (the third at the
// latest, which starts with at most 100 ms left); /end is never reached.
TEST_F(RedirectsTest, TheWholeLimitCoversTheChain) {
  const auto reply = exchange_following({.url = server.url("/slow/2"), .whole_limit = std::chrono::milliseconds(700)},
                                        {.max_redirects = 5});
  ASSERT_FALSE(reply.has_value());
  // Running out of time has the same kind as a failed connection, even though the server may have
  // answered earlier hops.
  EXPECT_EQ(reply.error().kind, RedirectStop::Kind::not_sent);
  EXPECT_THAT(reply.error().text,
              testing::AnyOf(sending_error_text(server.url("/slow/2")), sending_error_text(server.url("/slow/1")),
                             sending_error_text(server.url("/slow/0"))));
}

TEST_F(RedirectsTest, OnlyRedirectStatusesWithALocationAreFollowed) {
  struct Row {
    int status;
    bool followed;
  };
  for (const Row row : {Row{301, true}, Row{302, true}, Row{303, true}, Row{307, true}, Row{308, true}, Row{300, false},
                        Row{304, false}, Row{305, false}}) {
    SCOPED_TRACE(row.status);
    const auto reply = exchange_following({.url = server.url(fmt::format("/status/{}", row.status))}, {});
    ASSERT_TRUE(reply.has_value());
    // The 200 comes from /end. A status that is not followed comes back as a normal reply, not as
    // an error.
    EXPECT_EQ(reply->status, row.followed ? 200 : row.status);
  }
  // A 303 after a post is a get of its target.
  const auto posted = exchange_following({.method = Method::post, .url = server.url("/post"), .body = "x"}, {});
  ASSERT_TRUE(posted.has_value());
  // With no sink given, the body is collected in the reply.
  EXPECT_EQ(posted->body, "landed");
  EXPECT_EQ(server.requests().back().method, "GET");
}

}  // namespace
}  // namespace zelvane::net
