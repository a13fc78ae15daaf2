/*
 * Exercises the stock library searches at three levels: writing hits as JSON, mapping an already
 * parsed reply to hits, and whole searches over HTTP. Writing and mapping run on literals alone.
 * The whole searches take a base lookup as an argument, so a test points every library at a server
 * it started itself and can read back what was sent. A search gives either hits or a failure text,
 * and the tests pin those texts closely, so a change of wording shows up here.
 */
#include "zelvane/cloud_services/stock_media.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;
using test::raw_reply;

// Calling value() throws when the text does not parse, so a mistyped literal stops its test
// instead of being compared as an empty value.
project_model::JsonValue json(std::string_view text) { return project_model::parse_json_text(text).value(); }

TEST(StockMediaResults, WrittenInFieldOrderWithShortestDurations) {
  // The three rows cover a full result, an empty one and the upper edge. A width of 4294967295 is
  // the largest 32-bit unsigned value and would come out as -1 if it passed through a signed
  // 32-bit integer.
  const std::vector<StockMediaResult> hits = {
      {"https://v/1.mp4", "https://v/1.jpg", "pexels", "video", 7.3f, 1920, 1080},
      {"", std::nullopt, "unsplash", "photo", std::nullopt, 0, 0},
      {"u", std::nullopt, "pixabay", "video", 12.0f, 4294967295u, 1},
  };
  // Compared as text, not as parsed JSON, so the order of the keys counts, and a missing thumbnail
  // or duration must appear as null instead of being left out.
  EXPECT_EQ(serialize_stock_media_results(hits),
            R"([{"url":"https://v/1.mp4","thumbnail_url":"https://v/1.jpg","source":"pexels","media_type":"video",)"
            R"("duration":7.3,"width":1920,"height":1080},)"
            R"({"url":"","thumbnail_url":null,"source":"unsplash","media_type":"photo","duration":null,"width":0,)"
            R"("height":0},)"
            R"({"url":"u","thumbnail_url":null,"source":"pixabay","media_type":"video","duration":12.0,)"
            R"("width":4294967295,"height":1}])");
  EXPECT_EQ(serialize_stock_media_results({}), "[]");
  // JSON has no way to write infinity, so a duration that is not finite must become null or the
  // whole array would be unreadable.
  const StockMediaResult infinite{"u", std::nullopt, "pexels", "video", std::numeric_limits<float>::infinity(), 1, 1};
  // The braces pass a pointer and a count, which hands over the single result without building a
  // vector.
  EXPECT_NE(serialize_stock_media_results({&infinite, 1}).find(R"("duration":null)"), std::string::npos);
}

// Every library and media type: the request as sent, one reply mapped.
TEST(StockMedia, EachLibrarysRequestByteForByte) {
  struct Row {
    const char* source;
    const char* media_type;
    // Path and query as they follow the base's own path, which is /base in this test.
    const char* target;
    const char* authorization;  // null: none sent
  };
  // The query is form encoded: a space becomes +, & becomes %26, ~ becomes %7E and the two bytes
  // of é become %C3%A9. Pixabay takes its key in the address, so the space in "k 1" is encoded
  // there too, while the other two send it unchanged in a header. A count of 0 is passed on as it
  // is. The media type is matched by case: "Video" is not refused but goes to the Pexels photo
  // address.
  const Row rows[] = {
      {"unsplash", "photo", "/search/photos?query=cats+%26+dogs%7E%C3%A9&per_page=0", "Client-ID k 1"},
      {"pixabay", "photo", "/api?key=k+1&q=cats+%26+dogs%7E%C3%A9&per_page=0", nullptr},
      {"pixabay", "video", "/api/videos?key=k+1&q=cats+%26+dogs%7E%C3%A9&per_page=0", nullptr},
      {"pexels", "photo", "/v1/search?query=cats+%26+dogs%7E%C3%A9&per_page=0", "k 1"},
      {"pexels", "video", "/videos/search?query=cats+%26+dogs%7E%C3%A9&per_page=0", "k 1"},
      {"pexels", "Video", "/v1/search?query=cats+%26+dogs%7E%C3%A9&per_page=0", "k 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    // A new server for each row keeps its request list to that row alone. The reply {} holds no
    // result array, which counts as a success without hits.
    net::RawTestServer server([](const std::string&) { return raw_reply("200 OK", "application/json", "{}"); });
    const StockQuery query{row.source, "cats & dogs~\xC3\xA9", 0, row.media_type};
    const auto hits = search_stock_media(query, "k 1", test::bases_at(server.url("/base")));
    ASSERT_TRUE(hits.has_value()) << hits.error();
    EXPECT_TRUE(hits->empty());
    // This has to stop the test on failure, because the next check reads the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string authorization = row.authorization ? fmt::format("Authorization: {}\r\n", row.authorization) : "";
    // The whole request is compared, so an extra header of any kind fails the row. Where no
    // authorization is expected the middle part is empty and Host is the only header left.
    EXPECT_EQ(server.requests()[0], fmt::format("GET /base{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", row.target,
                                                server.port(), authorization));
  }
}

TEST(StockMedia, HitsByEachLibrarysMapping) {
  struct Row {
    const char* name;
    StockLibrary library;
    bool video;
    const char* reply;
    std::vector<StockMediaResult> hits;
  };
  // A field that is missing or of the wrong type never drops its hit: a width of 1.5 or a height
  // of -2 becomes 0, a link that is no string becomes empty, and even an element that is no object
  // yields an entry. Pixabay videos prefer the medium file and fall back to the large one, as when
  // medium's url is null. Pexels videos take the first file whose quality is exactly "hd", here
  // hd1; "HD" does not match, so that row falls back to the first file in the list.
  const Row rows[] = {
      {"unsplash photos",
       StockLibrary::unsplash,
       false,
       R"({"results":[{"urls":{"full":"F","small":"S"},"width":4000,"height":3000},
                     {"urls":{"full":5},"width":1.5,"height":-2},
                     "not an object"]})",
       {{"F", "S", "unsplash", "photo", std::nullopt, 4000, 3000},
        {"", std::nullopt, "unsplash", "photo", std::nullopt, 0, 0},
        {"", std::nullopt, "unsplash", "photo", std::nullopt, 0, 0}}},
      {"pixabay photos",
       StockLibrary::pixabay,
       false,
       R"({"hits":[{"largeImageURL":"L","webformatURL":"W","imageWidth":640,"imageHeight":427,"width":1}]})",
       {{"L", "W", "pixabay", "photo", std::nullopt, 640, 427}}},
      {"pixabay videos",
       StockLibrary::pixabay,
       true,
       R"({"hits":[{"videos":{"medium":{"url":"M"},"large":{"url":"G"}},"userImageURL":"U","duration":12,
                    "width":1920,"height":1080},
                   {"videos":{"medium":{"url":null},"large":{"url":"G"}},"duration":7.3},
                   {"videos":{}}]})",
       {{"M", "U", "pixabay", "video", 12.0f, 1920, 1080},
        {"G", std::nullopt, "pixabay", "video", 7.3f, 0, 0},
        {"", std::nullopt, "pixabay", "video", std::nullopt, 0, 0}}},
      {"pexels photos",
       StockLibrary::pexels,
       false,
       R"({"photos":[{"src":{"original":"O","medium":"M"},"width":6000,"height":4000}]})",
       {{"O", "M", "pexels", "photo", std::nullopt, 6000, 4000}}},
      {"pexels videos",
       StockLibrary::pexels,
       true,
       R"({"videos":[
            {"video_files":[{"quality":"sd","link":"sd"},{"quality":"hd","link":"hd1"},{"quality":"hd","link":"hd2"}],
             "image":"I","duration":30,"width":3840,"height":2160},
            {"video_files":[{"quality":"HD","link":"first"},{"quality":"sd","link":"second"}]},
            {"video_files":[],"image":"still"},
            {"video_files":[{"quality":"hd","link":7}]},
            {"duration":"long"}]})",
       {{"hd1", "I", "pexels", "video", 30.0f, 3840, 2160},
        {"first", std::nullopt, "pexels", "video", std::nullopt, 0, 0},
        {"", "still", "pexels", "video", std::nullopt, 0, 0},
        {"", std::nullopt, "pexels", "video", std::nullopt, 0, 0},
        {"", std::nullopt, "pexels", "video", std::nullopt, 0, 0}}},
      {"no result array", StockLibrary::pexels, false, R"({"error":"Unauthorized"})", {}},
      {"result array of another kind", StockLibrary::unsplash, false, R"({"results":{"a":1}})", {}},
      {"not an object", StockLibrary::pixabay, false, "[1,2]", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Whole lists are compared, so hits must keep the order of the reply as well as their number.
    EXPECT_EQ(stock_hits(row.library, row.video, json(row.reply)), row.hits);
  }
}

TEST(StockMedia, ChecksBeforeAnythingIsSent) {
  net::RawTestServer server([](const std::string&) { return raw_reply("200 OK", "application/json", "{}"); });
  struct Row {
    StockQuery query;
    std::string key;
    ServiceBases bases;
    const char* message;
  };
  const Row rows[] = {
      {{"pexels", "q", 5, "photo"},
       "",
       test::bases_at(server.url("")),
       "pexels API key not configured. Add it in Settings."},
      {{"Pexels", "q", 5, "photo"},
       "",
       test::bases_at(server.url("")),
       "Pexels API key not configured. Add it in Settings."},
      {{"flickr", "q", 5, "photo"},
       "",
       test::bases_at(server.url("")),
       "flickr API key not configured. Add it in Settings."},
      {{"flickr", "q", 5, "photo"}, "k", test::bases_at(server.url("")), "Unknown media source: flickr"},
      {{"unsplash", "q", 5, "video"}, "k", test::bases_at(server.url("")), "Unsplash does not support video search"},
      {{"pexels", "q", 5, "photo"},
       "k",
       test::bases_set_to("http://api.example.com"),
       "ZELVANE_PEXELS_URL must be an https:// URL"},
      {{"pixabay", "q", 5, "photo"},
       "k",
       test::bases_set_to("http://127.0.0.2:1"),
       "ZELVANE_PIXABAY_URL must be an https:// URL"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const auto hits = search_stock_media(row.query, row.key, row.bases);
    ASSERT_FALSE(hits.has_value());
    EXPECT_EQ(hits.error(), row.message);
  }
  // Looked at once, after the loop, so it covers each row whose base is this server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(StockMedia, RepliesAndFailuresWithTheirTexts) {
  struct Row {
    const char* name;
    std::string reply;
    const char* result;  // the answer's JSON, or the failure text; PORT is the stand-in's
  };
  const std::string_view json_type = "application/json";
  // Of the statuses here, 401 and the redirect fail by themselves; 404, 500, 503 and 599 are
  // judged by their body, so JSON without photos gives an empty list. The address in a failure
  // text stops before the query. In the charset row the single byte E9 is é in ISO-8859-1 and must
  // arrive as U+00E9. The last reply promises 99 bytes but closes after 9, which is a read failure
  // and not a parse failure.
  const Row rows[] = {
      {"a wrong key is no empty answer", raw_reply("401 Unauthorized", json_type, R"({"error":"bad key"})"),
       "Pexels request failed: HTTP status client error (401 Unauthorized) for url (http://127.0.0.1:PORT/v1/search)"},
      {"a redirect is not followed",
       raw_reply("302 Found", "text/plain", "", "Location: https://elsewhere.example/\r\n"),
       "Pexels request failed: HTTP status redirection (302 Found) for url (http://127.0.0.1:PORT/v1/search)"},
      {"another error status is parsed", raw_reply("404 Not Found", json_type, R"({"photos":[]})"), "[]"},
      {"a server error in JSON", raw_reply("500 Internal Server Error", json_type, R"({"code":500})"), "[]"},
      {"503", raw_reply("503 Service Unavailable", json_type, "{}"), "[]"},
      {"599", raw_reply("599 Odd", json_type, "{}"), "[]"},
      {"an error page", raw_reply("503 Service Unavailable", "text/html", "<html>busy</html>"),
       "Failed to parse Pexels response: "},
      {"a body in its charset",
       raw_reply("200 OK", "application/json; charset=ISO-8859-1",
                 "{\"photos\":[{\"src\":{\"original\":\"caf\xE9\"}}]}"),
       R"([{"url":"caf\u00e9","thumbnail_url":null,"source":"pexels","media_type":"photo","duration":null,"width":0,"height":0}])"},
      {"the body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nConnection: close\r\n\r\n{\"photos\"",
       "Failed to read response: error reading response body"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    net::RawTestServer server([&](const std::string&) { return row.reply; });
    // The key is a striking word so that the check at the end of the loop can look for it in the
    // failure text.
    const auto hits = search_stock_media({"pexels", "q", 3, "photo"}, "SECRET-KEY", test::bases_at(server.url("")));
    std::string expected = row.result;
    // The port is known only once the server runs, so it is filled in here; 4 is the length of
    // "PORT". Rows without the word stay as they are.
    if (const auto at = expected.find("PORT"); at != std::string::npos) {
      expected.replace(at, 4, std::to_string(server.port()));
    }
    // The expected text picks its own comparison: a leading [ means success, a trailing ": " means
    // that only the beginning is fixed, and anything else must match in full.
    if (expected.starts_with("[")) {
      ASSERT_TRUE(hits.has_value()) << hits.error();
      std::string written = serialize_stock_media_results(*hits);
      EXPECT_EQ(json(written), json(expected));
    } else if (expected.ends_with(": ")) {
      ASSERT_FALSE(hits.has_value());
      // What follows the prefix is the detail of the parse error, which is left open here.
      EXPECT_TRUE(hits.error().starts_with(expected)) << hits.error();
    } else {
      ASSERT_FALSE(hits.has_value());
      EXPECT_EQ(hits.error(), expected);
    }
    if (!hits) {
      EXPECT_EQ(hits.error().find("SECRET"), std::string::npos);
    }
  }
}

TEST(StockMedia, NoReplyAndTimeLimitsAreRequestFailures) {
  net::TestServer stalled;
  // This is the Pixabay photo address. The handler holds its answer back, so the 200 ms given to
  // the search run out first.
  stalled.http().Get("/api", [&](const httplib::Request&, httplib::Response& res) {
    stalled.stall();
    res.set_content("{}", "application/json");
  });
  stalled.start();
  const auto timed_out =
      search_stock_media({"pixabay", "q", 3, "photo"}, "SECRET", test::bases_at(stalled.url("")), 200ms);
  EXPECT_EQ(timed_out.error(), "Pixabay request failed: error sending request");
  // Port 1 on this machine is expected to have no listener, so the connection is refused at once.
  // The text is the same as for a timeout: a caller cannot tell the two apart.
  const auto refused = search_stock_media({"unsplash", "q", 3, "photo"}, "k", test::bases_at("http://127.0.0.1:1"));
  EXPECT_EQ(refused.error(), "Unsplash request failed: error sending request");
  // A header value cannot hold a line break, so this key fails while the request is being built.
  // Pexels fits the case because its key travels in a header.
  const auto bad_key = search_stock_media({"pexels", "q", 3, "photo"}, "a\nb", test::bases_at(stalled.url("")));
  EXPECT_EQ(bad_key.error(), "Pexels request failed: error building request: invalid header");
}

TEST(StockMedia, AReplyThatNeverEndsIsCutAtItsLimit) {
  net::TestServer endless;
  // The reply opens as valid JSON and continues with spaces, which JSON allows between values, so
  // nothing in this opening is a syntax error.
  endless.http().Get("/v1/search", net::endless_reply("application/json", R"({"photos":[)" + std::string(65536, ' ')));
  endless.start();
  const auto hits = search_stock_media({"pexels", "q", 3, "photo"}, "SECRET", test::bases_at(endless.url("")), 60s);
  // The same text as for a body cut short: a reply that is stopped midway is a read failure, and
  // the part already received is not parsed into hits.
  EXPECT_EQ(hits.error(), "Failed to read response: error reading response body");
}

}  // namespace
}  // namespace zelvane::cloud_services
