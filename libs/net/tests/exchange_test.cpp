/*
 * Runs exchange against real local servers and checks both sides: the reply it returns and the
 * requests the server recorded. The ExchangeTest fixture gives each test a fresh TestServer with
 * one route per behaviour, such as redirect chains, stalls and bodies cut short. A recurring split
 * runs through the tests: a failure before the status is an error from exchange, while one during
 * the body is a reply whose body_end says how it ended. Cases that need malformed or oversized
 * heads use a RawTestServer, and the proxy test starts a second TestServer.
 */
#include "zelvane/net/exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/net_test_support/test_server.h"

namespace zelvane::net {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> header_of(const RecordedRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    // Header names are compared without regard to case, and the first match wins. A missing header
    // gives none, which the tests keep apart from an empty value.
    if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return v;
    }
  }
  return std::nullopt;
}

// A port where nothing listens: bound once, then closed.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind lets the system pick a free port and getsockname writes the choice
  // back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One stand-in with a route per behaviour the tests need.
class ExchangeTest : public testing::Test {
 protected:
  // Routes are registered first and the server starts last, so no request can meet a half-built
  // table.
  void SetUp() override {
    auto& http = server.http();
    const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_header("X-Reply", "Yes");
      res.set_content("pong", "text/plain");
    };
    http.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Patch("/echo", echo).Delete("/echo", echo);
    http.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = std::stoi(req.matches[1]);
      if (res.status == 302) res.set_header("Location", "/echo");
      res.set_content("status body", "text/plain");
    });
    // Each hop redirects to the next lower number, and /hop/0 goes to /echo. /hop/N therefore
    // takes N + 1 redirects: /hop/1 leads to /hop/0 and then /echo, which is two.
    http.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      const int left = std::stoi(req.matches[1]);
      res.status = 302;
      res.set_header("Location", left == 0 ? "/echo" : "/hop/" + std::to_string(left - 1));
    });
    http.Get("/to-plain-http", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = 301;
      res.set_header("Location", server.url("/echo"));
    });
    http.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // The provider declares a Content-Length of 100 but writes 10 bytes, so the client can tell
      // that the body is incomplete.
      res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;  // drop the connection, 90 bytes short
      });
    });
    http.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
      // The stall happens inside the handler, before httplib writes a status line, so the client
      // waits without any head.
      server.stall();
      res.set_content("late", "text/plain");
    });
    http.Get("/slow-body", [this](const httplib::Request&, httplib::Response& res) {
      // With a chunked provider the head goes out before the provider runs, so here the status and
      // four bytes arrive and only then does the body stall.
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        sink.write("part", 4);
        server.stall();
        return false;
      });
    });
    http.Get("/silent-body", [this](const httplib::Request&, httplib::Response& res) {
      // Like /slow-body but without a single body byte, so the transfer speed after the head stays
      // at zero.
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink&) {
        server.stall();
        return false;
      });
    });
    http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // No Content-Length is declared, so a client learns the size only by reading. offset is the
      // count of bytes already written.
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= kBigSize) {
          sink.done();
          return true;
        }
        // Each 16 KiB block has its own letter: offset 0 gives 'a', offset 16384 gives 'b', and
        // after 'z' it starts again. Lost or reordered blocks would show in the text.
        const std::string block(16 * 1024, static_cast<char>('a' + offset / (16 * 1024) % 26));
        sink.write(block.data(), block.size());
        return true;
      });
    });
    http.Get("/endless", endless_reply("application/json", "[" + std::string(64 * 1024, '7')));
    server.start();
  }

  // 64 blocks of 16 KiB. It has to stay a multiple of the block size, or /big would send more than
  // this.
  static constexpr std::size_t kBigSize = 1024 * 1024;
  TestServer server;
};

TEST_F(ExchangeTest, SendsOnlyTheRequestsOwnHeadersAndBody) {
  // curl adds "Expect: 100-continue" to large posts by itself, so a body of this size is needed to
  // show that the header is held back.
  const std::string large(2 * 1024 * 1024, 'x');
  struct Row {
    const char* name;
    Method method;
    std::string body;
    Headers headers;
    const char* sent_method;
    // None means that no Content-Length header and no body may arrive, which differs from "0", the
    // length sent for an empty POST.
    std::optional<std::string> sent_length;
  };
  const Row rows[] = {
      {"get", Method::get, "", {}, "GET", std::nullopt},
      {"get ignores a body", Method::get, "unsent", {}, "GET", std::nullopt},
      {"json post", Method::post, R"({"a":1})", {{"Content-Type", "application/json"}}, "POST", "7"},
      {"empty post", Method::post, "", {}, "POST", "0"},
      {"large post, no Expect",
       Method::post,
       large,
       {{"Content-Type", "application/json"}},
       "POST",
       std::to_string(large.size())},
      {"put", Method::put, "p", {}, "PUT", "1"},
      {"patch", Method::patch, "pa", {}, "PATCH", "2"},
      {"delete with a body", Method::delete_, "d", {}, "DELETE", "1"},
      {"delete without", Method::delete_, "", {}, "DELETE", std::nullopt},
      {"own headers",
       Method::get,
       "",
       {{"User-Agent", "Zelvane/1.0"}, {"Authorization", "Bearer t"}},
       "GET",
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The server keeps its records across rows, so the number of requests is compared with the
    // count before this one.
    const auto before = server.requests().size();
    const auto reply =
        exchange({.method = row.method, .url = server.url("/echo"), .headers = row.headers, .body = row.body});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "pong");
    EXPECT_EQ(reply->headers.find("x-REPLY"), "Yes");
    EXPECT_EQ(reply->content_length(), 4u);
    EXPECT_EQ(reply->body_end, BodyEnd::complete);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, row.sent_method);
    // For "get ignores a body" the request has a body of "unsent", yet the server must see an
    // empty one.
    EXPECT_EQ(sent.body, row.sent_length ? row.body : "");
    EXPECT_EQ(header_of(sent, "Content-Length"), row.sent_length);
    // Nothing of curl's own beyond Host and the length.
    for (const char* name : {"Accept", "Expect", "User-Agent", "Content-Type", "Authorization"}) {
      // Both sides can be none: a header the row sets must arrive with that value, and one it does
      // not set must be absent.
      EXPECT_EQ(header_of(sent, name), row.headers.find(name)) << name;
    }
  }
}

TEST_F(ExchangeTest, HeadReadsTheDeclaredLengthWithoutABody) {
  // The length declared for the body that was not sent is no reason to stop.
  const auto reply = exchange({.method = Method::head, .url = server.url("/echo"), .body_limit = 1});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->content_length(), 4u);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(reply->body_end, BodyEnd::complete);
  EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST_F(ExchangeTest, EveryStatusIsAnAnswerWithTheClientsText) {
  struct Row {
    int status;
    const char* error;  // null: success
  };
  // The {} is filled with the server's port below. 599 has no standard reason phrase, so its text
  // carries the number alone.
  const Row rows[] = {
      {200, nullptr},
      {404, "HTTP status client error (404 Not Found) for url (http://127.0.0.1:{}/status/404)"},
      {500, "HTTP status server error (500 Internal Server Error) for url (http://127.0.0.1:{}/status/500)"},
      {503, "HTTP status server error (503 Service Unavailable) for url (http://127.0.0.1:{}/status/503)"},
      {599, "HTTP status server error (599) for url (http://127.0.0.1:{}/status/599)"},
      {302, "HTTP status redirection (302 Found) for url (http://127.0.0.1:{}/status/302)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    const auto before = server.requests().size();
    // The query (where a key may travel) never reaches a text.
    const auto reply = exchange({.url = server.url(fmt::format("/status/{}?key=SECRET#frag", row.status))});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, row.status);
    EXPECT_EQ(reply->body, "status body");
    EXPECT_TRUE(reply->check_body().has_value());
    if (row.error) {
      // The format string comes from the table and is not a compile-time constant, so fmt needs
      // fmt::runtime to accept it.
      EXPECT_EQ(reply->status_error(), fmt::format(fmt::runtime(row.error), server.port()));
    } else {
      EXPECT_FALSE(reply->status_error().has_value());
    }
    // Without a policy the 302's Location is not followed.
    EXPECT_EQ(server.requests().size(), before + 1);
  }
  const auto found = exchange({.url = server.url("/status/302")});
  EXPECT_EQ(found->headers.find("location"), "/echo");
}

TEST_F(ExchangeTest, RedirectsAreFollowedOnlyWithinThePolicy) {
  const auto followed = exchange({.url = server.url("/hop/4"), .follow_redirects = RedirectPolicy{}});
  ASSERT_TRUE(followed.has_value()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "pong");
  // The head is the final reply's, not a redirect's.
  EXPECT_EQ(followed->headers.find("X-Reply"), "Yes");
  EXPECT_FALSE(followed->headers.contains("Location"));
  // Five redirecting requests, /hop/4 down to /hop/0, and the final /echo.
  EXPECT_EQ(server.requests().size(), 6u);

  struct Row {
    const char* path;
    RedirectPolicy policy;
  };
  const Row refused[] = {
      {"/hop/4", {.max_redirects = 4}},  // the fifth redirect is one too many
      {"/to-plain-http", {.protocols = "https"}},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.path);
    const auto reply = exchange({.url = server.url(row.path), .follow_redirects = row.policy});
    ASSERT_FALSE(reply.has_value());
    // The text names the URL that was asked for, not the redirect target at which it stopped.
    EXPECT_EQ(reply.error(), sending_error_text(server.url(row.path)));
  }
}

TEST_F(ExchangeTest, FailuresBeforeTheStatusAndDuringTheBody) {
  struct Row {
    const char* name;
    Request request;
    // Selects the expected outcome: without a status exchange returns an error, with one it
    // returns a reply marked cut_short.
    bool status_arrives;
  };
  const std::string refused_url = loopback_url(free_port(), "/x");
  // The two whole_limit rows use the same 300ms and differ only in where the server stalls, before
  // the status or after part of the body. That alone decides which kind of failure comes back.
  const Row rows[] = {
      {"connection refused", {.url = refused_url}, false},
      {"another scheme", {.url = fmt::format("ftp://127.0.0.1:{}/echo", server.port())}, false},
      {"whole limit before the status", {.url = server.url("/slow-head"), .whole_limit = 300ms}, false},
      {"body cut short", {.url = server.url("/cut")}, true},
      {"whole limit during the body", {.url = server.url("/slow-body"), .whole_limit = 300ms}, true},
      {"too slow during the body", {.url = server.url("/silent-body"), .low_speed = LowSpeedLimit{1, 1s}}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reply = exchange(row.request);
    const std::string u = url_for_messages(row.request.url);
    if (!row.status_arrives) {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), sending_error_text(u));
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body_end, BodyEnd::cut_short);
    // The status was 200, so only check_body tells the caller that the body cannot be used.
    EXPECT_EQ(reply->check_body().error(), "error reading response body for url (" + u + ")");
  }
}

TEST_F(ExchangeTest, RefusesMalformedRequestsBeforeSendingAnything) {
  // The blank in the host makes the URL fail to parse. The message leaves the URL out.
  const Request bad_url{.url = "http://exa mple/"};
  EXPECT_EQ(exchange(bad_url).error(), "error building request: invalid URL");
  // A line break in a value would end the header on the wire and start another, here "Evil: 1".
  // The names fail for a blank, for being empty and for holding the colon that separates name from
  // value.
  for (const Header& header :
       {Header{"X-Injected", "a\r\nEvil: 1"}, Header{"Bad Name", "v"}, Header{"", "v"}, Header{"Colon:", "v"}}) {
    SCOPED_TRACE(header.name);
    const auto reply = exchange({.url = server.url("/echo"), .headers = {header}});
    EXPECT_EQ(reply.error(), "error building request: invalid header");
  }
  EXPECT_TRUE(server.requests().empty());
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    // The old value has to be saved before setenv replaces it.
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again and not left behind as an empty one,
      // which programs can tell apart.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    // Only the first call for a name saves anything, so setting a variable twice still restores
    // the value from before the test.
    if (saved_.contains(name)) return;
    const char* old = std::getenv(name);
    // The text is copied because the pointer from getenv may stop being valid once the environment
    // changes.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ExchangeTest, EnvironmentProxyOnlyForPublicUnpinnedHosts) {
  TestServer proxy;
  proxy.http().Get(".*", [&proxy](const httplib::Request& req, httplib::Response& res) {
    proxy.record(req);
    res.set_content("via proxy", "text/plain");
  });
  proxy.start();
  ScopedEnv env;
  // http_proxy is set in lower case only, since curl ignores the upper-case HTTP_PROXY.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    env.set(name, proxy.url(""));
  }
  // An exemption list from the machine running the tests could send the public name past the
  // proxy, so both spellings are cleared.
  env.unset("no_proxy");
  env.unset("NO_PROXY");

  // Names under .invalid never resolve, so the row without a pin can succeed only if the proxy
  // receives the name unresolved.
  const std::string named = fmt::format("http://stand-in.invalid:{}/echo", server.port());
  // The pin covers the same name and port as the URL above. With it the exchange has an address of
  // its own and must leave the proxy out.
  const AddressPin pin{"stand-in.invalid", server.port(), {IpAddress::v4({127, 0, 0, 1})}};
  struct Row {
    const char* name;
    Request request;
    const char* body;
  };
  // The body shows which server answered: "pong" is the fixture's, "via proxy" the second one's.
  const Row rows[] = {
      {"loopback address", {.url = server.url("/echo")}, "pong"},
      {"localhost", {.url = fmt::format("http://localhost:{}/echo", server.port())}, "pong"},
      {"a public name", {.url = named}, "via proxy"},
      {"a pinned name", {.url = named, .pins = {pin}}, "pong"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reply = exchange(row.request);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->body, row.body);
  }
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A plain HTTP proxy is sent the whole URL as the request target, not just the path.
  EXPECT_EQ(proxy.requests()[0].target, named);
}

TEST_F(ExchangeTest, PinsAndTheConnectFilterDecideWhereItConnects) {
  const std::string url = fmt::format("http://service.test:{}/echo", server.port());
  const auto loopback = IpAddress::v4({127, 0, 0, 1});

  // A pinned name connects to its address without any lookup.
  const auto pinned = exchange({.url = url, .pins = {{"service.test", server.port(), {loopback}}}});
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  // The pin changes only where the connection goes; the Host header still carries the name from
  // the URL.
  EXPECT_EQ(header_of(server.requests().back(), "Host"), fmt::format("service.test:{}", server.port()));

  // Pinned to public addresses of either family, the filter moves the
  // connection to the stand-in and sees what it was asked to reach.
  for (const char* public_address : {"203.0.113.5", "2001:db8::5"}) {
    SCOPED_TRACE(public_address);
    std::vector<std::string> seen;
    const auto address = IpAddress::parse(public_address).value();
    // The filter gets the pinned address and port and returns the endpoint to use instead. In the
    // IPv6 row it answers with an IPv4 address, so the address family may change on the way.
    const auto moved = exchange({.url = url,
                                 .pins = {{"service.test", server.port(), {address}}},
                                 .connect_filter = [&](const Endpoint& target) -> std::optional<Endpoint> {
                                   seen.push_back(fmt::format("{} {}", target.address.text(), target.port));
                                   return Endpoint{loopback, target.port};
                                 }});
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(moved->body, "pong");
    // Exactly one entry: the filter is asked once, and about the pinned address, not the loopback
    // one it returned.
    EXPECT_EQ(seen, std::vector<std::string>{fmt::format("{} {}", public_address, server.port())});
  }

  // Refused: by the filter, or because the address is none of the pins'.
  const auto before = server.requests().size();
  const Request refused[] = {
      {.url = server.url("/echo"), .connect_filter = [](const Endpoint&) { return std::optional<Endpoint>(); }},
      {.url = server.url("/echo"), .pins = {{"service.test", server.port(), {IpAddress::v4({203, 0, 113, 5})}}}},
  };
  for (const auto& request : refused) {
    const auto reply = exchange(request);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), sending_error_text(server.url("/echo")));
  }
  // The server would have answered either request, so an unchanged count shows that both were
  // stopped before anything was sent.
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ExchangeTest, SinkSeesTheHeadThenEveryPieceAndCanStop) {
  std::vector<std::string> events;
  std::string streamed;
  const auto whole = exchange({.url = server.url("/big")}, {.on_head =
                                                                [&](const ResponseHead& head) {
                                                                  events.push_back(fmt::format("head {}", head.status));
                                                                  return true;
                                                                },
                                                            .on_piece =
                                                                [&](std::string_view piece) {
                                                                  // Noted for the first piece only, so the list shows
                                                                  // that the head came first without depending on how
                                                                  // many pieces curl delivers.
                                                                  if (streamed.empty()) events.push_back("piece");
                                                                  streamed += piece;
                                                                  return true;
                                                                }});
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "piece"}));
  ASSERT_EQ(streamed.size(), kBigSize);
  // The last byte of the first 16 KiB block and the first byte of the second, 'a' and 'b': the
  // pieces joined up in order across the boundary.
  EXPECT_EQ(streamed.substr(16 * 1024 - 1, 2), "ab");
  // With an on_piece sink the body goes there alone and is not collected in the reply as well.
  EXPECT_EQ(whole->body, "");
  EXPECT_EQ(whole->body_end, BodyEnd::complete);

  std::size_t taken = 0;
  const auto stopped = exchange({.url = server.url("/big")}, {.on_piece = [&](std::string_view piece) {
                                  taken += piece.size();
                                  return false;
                                }});
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(stopped->body_end, BodyEnd::stopped);
  // The sink said stop at its first piece, so the rest of the 1 MiB must not have been delivered.
  EXPECT_LT(taken, kBigSize);

  // A refused status stops at the head: not one piece is read.
  bool any_piece = false;
  // The assignment in on_piece both records the call and returns true, so a stop can come only
  // from on_head, which refuses the 404.
  const auto refused =
      exchange({.url = server.url("/status/404")}, {.on_head = [](const ResponseHead& head) { return head.success(); },
                                                    .on_piece = [&](std::string_view) { return any_piece = true; }});
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(refused->status, 404);
  EXPECT_EQ(refused->body_end, BodyEnd::stopped);
  EXPECT_FALSE(any_piece);
  // A stop the caller asked for still counts as an unread body, so check_body reports an error and
  // not an empty success.
  EXPECT_EQ(refused->check_body().error(), body_reading_error_text(server.url("/status/404")));
}

TEST_F(ExchangeTest, BodyLimitStopsAtTheDeclaredLengthOrThePieceBeyondIt) {
  struct Row {
    const char* path;
    std::uint64_t limit;
    BodyEnd end;
    std::size_t body_size;
  };
  // The limit itself is allowed and one byte more is not, once for a declared length and once for
  // a chunked body.
  const Row rows[] = {
      {"/echo", 4, BodyEnd::complete, 4},   // exactly the limit
      {"/echo", 3, BodyEnd::too_large, 0},  // declared 4: stopped at the head
      {"/big", kBigSize, BodyEnd::complete, kBigSize},
      {"/big", kBigSize - 1, BodyEnd::too_large, 0},  // chunked: the last piece passes it
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.path, row.limit));
    const auto reply = exchange({.url = server.url(row.path), .body_limit = row.limit});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->body_end, row.end);
    // A body past its limit comes back empty, not cut down to the limit, even when most of it had
    // already arrived.
    EXPECT_EQ(reply->body.size(), row.body_size);
  }
}

TEST_F(ExchangeTest, AnEndlessReplyEndsAtTheLimitAndLeavesNothingHeld) {
  // The collected body's own limit holds when the request names none.
  const auto collected = exchange({.url = server.url("/endless")});
  ASSERT_TRUE(collected.has_value()) << collected.error();
  EXPECT_EQ(collected->body_end, BodyEnd::too_large);
  // An empty string can still own a large buffer. Comparing the capacity with a fresh string's
  // shows that the collected memory was released, not just cleared.
  EXPECT_EQ(collected->body.capacity(), std::string().capacity());

  const auto limited = exchange({.url = server.url("/endless"), .body_limit = 1 << 20});
  ASSERT_TRUE(limited.has_value()) << limited.error();
  EXPECT_EQ(limited->body_end, BodyEnd::too_large);
  EXPECT_EQ(limited->check_body().error(), body_reading_error_text(server.url("/endless")));

  std::uint64_t taken = 0;
  const auto sunk =
      exchange({.url = server.url("/endless"), .body_limit = 1 << 20}, {.on_piece = [&](std::string_view piece) {
                 taken += piece.size();
                 return true;
               }});
  ASSERT_TRUE(sunk.has_value()) << sunk.error();
  EXPECT_EQ(sunk->body_end, BodyEnd::too_large);
  // The sink may get anything up to the limit but no byte beyond it, so a piece that would pass
  // the limit is not handed over whole.
  EXPECT_LE(taken, std::uint64_t{1} << 20);
}

TEST_F(ExchangeTest, HeaderLinesPastTheirLimitFailTheExchange) {
  // Each line is about 1 KB: name, number, 1000 letters and the line break, 1014 bytes for a
  // one-digit number.
  const auto fillers = [](int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += fmt::format("X-Filler-{}: {}\r\n", i, std::string(1000, 'f'));
    return out;
  };
  // The blank line that ends a head is left out, so filler lines can still be added before it.
  const std::string last = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  // About 101 KB of header lines, which must still be accepted.
  RawTestServer small([&](const std::string&) { return last + fillers(100) + "\r\nok"; });
  const auto fine = exchange({.url = small.url("/")});
  ASSERT_TRUE(fine.has_value()) << fine.error();
  EXPECT_EQ(fine->body, "ok");
  // Interim replies count with the final one.
  RawTestServer flood([&](const std::string&) {
    std::string reply;
    // Each interim reply holds about 61 KB, less than the head accepted above, but twenty of them
    // make about 1.2 MB. Only a limit on the sum can refuse this.
    for (int i = 0; i < 20; ++i) reply += "HTTP/1.1 100 Continue\r\n" + fillers(60) + "\r\n";
    return reply + last + "\r\nok";
  });
  const auto refused = exchange({.url = flood.url("/")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), sending_error_text(flood.url("/")));
}

TEST_F(ExchangeTest, CancelStopsAWaitingExchange) {
  for (const char* path : {"/slow-head", "/slow-body"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    // Turns true 200ms after the row began and stays true. Both routes stall, so the exchange ends
    // through this and not because the server finished.
    const auto cancelled = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
    const auto reply = exchange({.url = server.url(path), .cancelled = cancelled});
    if (std::string_view(path) == "/slow-head") {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), sending_error_text(server.url(path)));
    } else {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      // A cancelled body ends as stopped, the same as when a sink declines, whereas a time limit
      // ends as cut_short.
      EXPECT_EQ(reply->body_end, BodyEnd::stopped);
    }
  }
}

TEST_F(ExchangeTest, AnExceptionInTheSinkReachesTheCaller) {
  // The exception leaves a callback in the middle of a transfer, and its type has to survive the
  // way out of exchange instead of becoming a stopped or cut_short reply. The cast to void
  // discards a result that never arrives.
  EXPECT_THROW((void)exchange({.url = server.url("/big")},
                              {.on_piece = [](std::string_view) -> bool { throw std::runtime_error("disk full"); }}),
               std::runtime_error);
}

}  // namespace
}  // namespace zelvane::net
