/*
 * Exercises the web image search, which needs two requests in a fixed order: a page that carries a
 * token, then an image endpoint that is asked with that token. The helpers for the limit, the
 * token and the filtering of hits are checked on literals first. The whole search then runs
 * against servers on loopback addresses, which show the exact requests, the failure text of each
 * step, which redirects are followed and what a time limit does. Hits use the same result type and
 * JSON writer as the stock libraries.
 */
#include "zelvane/cloud_services/web_image_search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/net/url.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;
using test::raw_reply;

// The token runs from after "vqd=" to the &. It contains %3D on purpose, to show whether the
// search decodes it before sending it on.
constexpr std::string_view kPage = "<html><script>load('/d.js?vqd=4-123_ab%3D&p=1');</script></html>";

// Builds one entry of the reply. The doubled braces are literal ones for fmt, and extra is
// inserted as it is after the image, so it must bring its own leading comma.
std::string result(int width, int height, std::string_view image, std::string_view extra = "") {
  return fmt::format(R"({{"width":{},"height":{},"image":"{}"{}}})", width, height, image, extra);
}

// Answers the page at "/" and the image endpoint at "/i.js".
std::string scripted(const std::string& request, std::string_view page, const std::string& images) {
  // Only the request line counts, hence the comparison with the first line end. When "/i.js?" is
  // absent, find gives npos, the largest value, so the test is false and the page is served. A
  // base with a path in front works as well.
  if (request.find("/i.js?") < request.find("\r\n")) return raw_reply("200 OK", "application/json", images);
  return raw_reply("200 OK", "text/html; charset=utf-8", page);
}

TEST(WebImageSearch, LimitAndToken) {
  // The limit is held between 1 and 20, so a request for 0 images still asks for one.
  EXPECT_EQ(web_image_limit(0), 1u);
  EXPECT_EQ(web_image_limit(7), 7u);
  EXPECT_EQ(web_image_limit(20), 20u);
  EXPECT_EQ(web_image_limit(50), 20u);
  struct Row {
    std::string_view page;
    std::optional<std::string> token;
  };
  // The first "vqd=" counts, and a following & or space, or another "vqd=", ends the token:
  // "abcvqd=def" gives abc. A marker with nothing usable behind it, such as a quote, gives an
  // empty token, which differs from no token at all. The marker is matched by case.
  const Row rows[] = {
      {"x vqd=4-1234_5%2Cz&y", "4-1234_5%2Cz"},
      {"vqd=\"4-77\"", ""},
      {"vqd=abcvqd=def", "abc"},
      {"first vqd=1 then vqd=2", "1"},
      {"vqd=", ""},
      {"no token here", std::nullopt},
      {"VQD=upper", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    EXPECT_EQ(extract_vqd_token(row.page), row.token);
  }
}

TEST(WebImageSearch, OnlyLargeHttpImagesUpToTheLimit) {
  // Each refused entry breaks a rule: 719 is one short in height, 1279 one short in width, 1920.0
  // is not written as an integer, "//a" and "ftp:" do not begin with http, and the last has a
  // negative width and no image. Exactly 1280 by 720 passes. Only the prefix of the address is
  // tested, so the bare word "http" passes too. A thumbnail that is no string is dropped without
  // losing its hit.
  const std::string reply = "{\"results\":[" + result(1920, 1080, "https://a/1.jpg", R"(,"thumbnail":"https://t/1")") +
                            "," + result(1280, 719, "https://a/2.jpg") + "," + result(1279, 720, "https://a/3.jpg") +
                            "," + R"({"width":1920.0,"height":1080,"image":"https://a/4.jpg"})" + "," +
                            result(1920, 1080, "//a/5.jpg") + "," + result(1920, 1080, "http") + "," +
                            result(1920, 1080, "ftp://a/6.jpg") + "," + R"({"width":-1920,"height":1080})" + "," +
                            result(1280, 720, "http://a/7.jpg", R"(,"thumbnail":5)") + "]}";
  const auto hits = web_image_hits(project_model::parse_json_text(reply).value(), 20);
  const std::vector<StockMediaResult> expected = {
      {"https://a/1.jpg", "https://t/1", "ddg", "photo", std::nullopt, 1920, 1080},
      {"http", std::nullopt, "ddg", "photo", std::nullopt, 1920, 1080},
      {"http://a/7.jpg", std::nullopt, "ddg", "photo", std::nullopt, 1280, 720},
  };
  EXPECT_EQ(hits, expected);

  std::string thirty = "{\"results\":[";
  for (int i = 0; i < 30; ++i) thirty += (i ? "," : "") + result(2000, 1000, fmt::format("https://a/{}", i));
  thirty += "]}";
  const auto first = web_image_hits(project_model::parse_json_text(thirty).value(), 20);
  ASSERT_EQ(first.size(), 20u);
  // The first 20 of the 30 are kept in reply order, numbered from 0, so the last one is 19.
  EXPECT_EQ(first.back().url, "https://a/19");
  // A results field that is missing or not an array means no hits, not an error.
  for (const char* text : {"{}", R"({"results":{}})", R"({"results":null})"}) {
    EXPECT_TRUE(web_image_hits(project_model::parse_json_text(text).value(), 20).empty()) << text;
  }
}

TEST(WebImageSearch, BothRequestsByteForByte) {
  const std::string images = "{\"results\":[" + result(1920, 1080, "https://a/1.jpg") + "]}";
  net::RawTestServer server([&](const std::string& request) { return scripted(request, kPage, images); });
  const std::string base = server.url("/ddg");
  // The limit of 0 is raised to 1, so the single image still comes back.
  const auto hits = search_web_images(base, "red & blue caf\xC3\xA9", 0);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  EXPECT_EQ(serialize_stock_media_results(*hits),
            R"([{"url":"https://a/1.jpg","thumbnail_url":null,"source":"ddg","media_type":"photo","duration":null,)"
            R"("width":1920,"height":1080}])");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", server.port());
  const std::string agent = fmt::format("User-Agent: {}\r\n", kBrowserIdentity);
  // Spaces are sent as %20 here, unlike the + of the stock libraries. The slash after the base's
  // path is added by the search.
  EXPECT_EQ(requests[0], "GET /ddg/?q=red%20%26%20blue%20caf%C3%A9&iax=images&ia=images HTTP/1.1\r\n" + host + agent +
                             "Accept-Language: en-US,en;q=0.9\r\n\r\n");
  // The token is encoded again as it stands, so its %3D turns into %253D. The referer is the
  // page's address without its query.
  EXPECT_EQ(requests[1],
            "GET /ddg/i.js?q=red%20%26%20blue%20caf%C3%A9&vqd=4-123_ab%253D&f=size%3ALarge&p=1&o=json&l=us-en "
            "HTTP/1.1\r\n" +
                host + agent + "Accept: application/json\r\nReferer: " + base +
                "/\r\nX-Requested-With: XMLHttpRequest\r\n\r\n");
}

TEST(WebImageSearch, FailuresOfEachStep) {
  struct Row {
    const char* name;
    std::string page;
    std::string images;
    const char* message;  // a prefix when it ends in ": "
  };
  // A null message marks a row that succeeds without hits. Only a page without the marker stops
  // the search; an empty token is sent all the same. An image reply that is blank or HTML is
  // reported as not being JSON, while one that starts like JSON and then breaks off is a parse
  // failure. White space around a sound object does no harm.
  const Row rows[] = {
      {"an error page without a token", "<html>blocked</html>", "{}", "DDG could not extract vqd token"},
      {"an empty token is still sent", "vqd=\"x\"", "{}", nullptr},
      {"blank image reply", std::string(kPage), " \n\t ", "DDG returned non-JSON response"},
      {"an HTML image reply", std::string(kPage), "<html></html>", "DDG returned non-JSON response"},
      {"broken JSON", std::string(kPage), "{\"results\":[", "DDG JSON parse failed: "},
      {"no results", std::string(kPage), " {\"next\":1} ", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    net::RawTestServer server([&](const std::string& request) { return scripted(request, row.page, row.images); });
    const auto hits = search_web_images(server.url(""), "q", 5);
    if (row.message == nullptr) {
      ASSERT_TRUE(hits.has_value()) << hits.error();
      EXPECT_TRUE(hits->empty());
    } else if (std::string_view(row.message).ends_with(": ")) {
      EXPECT_TRUE(hits.error().starts_with(row.message)) << hits.error();
    } else {
      EXPECT_EQ(hits.error(), row.message);
    }
  }
  // An error status alone fails nothing: the page is read for its token.
  net::RawTestServer error_status([](const std::string& request) {
    // Both steps answer with an error status, 500 here and 403 for the page, so neither step may
    // judge by status alone.
    if (request.starts_with("GET /i.js")) return raw_reply("500 Internal Server Error", "application/json", "{}");
    return raw_reply("403 Forbidden", "text/html", std::string(kPage));
  });
  EXPECT_TRUE(search_web_images(error_status.url(""), "q", 5).has_value());
}

TEST(WebImageSearch, RedirectsStayOnHttpsOrThisMachine) {
  net::TestServer server;
  server.http().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.status = 302;
    res.set_header("Location", server.url("/page?q=") + req.get_param_value("q") + "&from=root");
  });
  server.http().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content(std::string(kPage), "text/html");
  });
  server.http().Get("/i.js", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content(R"({"results":[]})", "application/json");
  });
  // Every redirect leads to the next number, so no address comes up twice and only a cap on the
  // number of redirects can end the chain. The optional slash in the pattern lets it match both
  // the first request, /loop/0/, and the later /loop/1.
  server.http().Get(R"(/loop/(\d+)/?)", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", fmt::format("/loop/{}", std::stoi(req.matches[1]) + 1));
  });
  // Plain http to another machine, which must not be followed.
  server.http().Get("/away/", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "http://images.example.com/?q=1");
  });
  server.start();
  ASSERT_TRUE(search_web_images(server.url(""), "q", 5).has_value());
  // The redirected root, the page and the image request. The loop and away handlers record
  // nothing.
  ASSERT_EQ(server.requests().size(), 3u);
  // A redirect keeps its query.
  EXPECT_EQ(server.requests()[1].target, "/page?q=q&from=root");

  // A base whose path leads into a loop of redirects, or away from this machine.
  const auto looping = search_web_images(server.url("/loop/0"), "q", 5);
  // The text names the address first asked for, not the one where the chain was given up, and
  // leaves out the query.
  EXPECT_EQ(looping.error(),
            "DDG token request failed: error sending request for url (" + server.url("/loop/0/") + ")");
  const auto away = search_web_images(server.url("/away"), "q", 5);
  EXPECT_EQ(away.error(), "DDG token request failed: error sending request for url (" + server.url("/away/") + ")");
}

// A search elsewhere (127.0.0.2 stands for it) that redirects to this
// machine, over plain http or https, is refused before anything is sent here.
TEST(WebImageSearch, ARemoteRedirectToThisMachineIsRefused) {
  net::TestServer here;
  // Matches every path and records it, so a request that slipped through would show in the last
  // check.
  here.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    here.record(req);
    res.set_content(std::string(kPage), "text/html");
  });
  here.start();
  // Four ways to write this machine: plain http, https on the same port, the name localhost and
  // the IPv6 loopback address.
  const std::vector<std::string> targets = {here.url("/admin"),
                                            "https://127.0.0.1:" + std::to_string(here.port()) + "/admin",
                                            "https://localhost/admin", "https://[::1]/admin"};
  net::TestServer remote;
  // The digit in the path picks the target, so one server can play all four cases; the pattern
  // allows a single digit, which is enough for ten.
  remote.http().Get(R"(/r(\d)/)", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", targets.at(std::stoul(req.matches[1])));
  });
  remote.start("127.0.0.2");
  ASSERT_EQ(net::base_reach(remote.url("")), net::BaseReach::other_machines);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    const std::string base = remote.url("/r" + std::to_string(i));
    const auto hits = search_web_images(base, "q", 5);
    ASSERT_FALSE(hits.has_value());
    // The failure names the remote address and not the redirect's target.
    EXPECT_EQ(hits.error(), "DDG token request failed: error sending request for url (" + base + "/)");
  }
  EXPECT_TRUE(here.requests().empty());
}

TEST(WebImageSearch, ATimeLimitFailsItsStep) {
  net::TestServer server;
  // The page answers without delay and only the image endpoint stalls, so the time limit must be
  // reported by the second step.
  server.http().Get(
      "/", [&](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(kPage), "text/html"); });
  server.http().Get("/i.js", [&](const httplib::Request&, httplib::Response& res) {
    server.stall();
    res.set_content("{}", "application/json");
  });
  server.start();
  const auto hits = search_web_images(server.url(""), "q", 5, 200ms);
  // The address in the text carries no query, so neither the token nor the search words appear in
  // it.
  EXPECT_EQ(hits.error(), "DDG API request failed: error sending request for url (" + server.url("/i.js") + ")");
}

}  // namespace
}  // namespace zelvane::cloud_services
