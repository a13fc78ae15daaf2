/*
 * Runs the voice clone and music search clients against servers on the loopback address and
 * compares requests, results and failure texts with literals. Backend wraps a server that gives
 * one canned reply, mostly built by reply(), and keeps the raw requests, so a test can check what
 * was sent or that nothing was. Voice clone replies are tested through the whole call, while track
 * parsing is also tested directly through music_tracks. For time limits a stalling server takes
 * Backend's place, with a limit of 200 ms. Expected texts that contain a URL or a Host line take
 * the port from the running server.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/cloud_services/jamendo.h"
#include "zelvane/cloud_services/tessary.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;

// Content-Length is counted from the body, so a reply built here is complete. A test that needs a
// body cut short has to write its own headers.
std::string reply(std::string_view status, std::string_view content_type, std::string_view body) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                     content_type, body.size(), body);
}

// One scripted reply for every request.
struct Backend {
  // answer is captured by value because the constructor's parameter is gone before the first
  // request arrives.
  explicit Backend(std::string answer) : server([answer](const std::string&) { return answer; }) {}
  // The token must stay equal to the one spelled out in the expected Authorization headers. The
  // path becomes a prefix of the API route: "/base" leads to /base/api/generation/voice/clone.
  [[nodiscard]] BackendAccess access(std::string_view path = "") const { return {server.url(path), "tok-123"}; }
  net::RawTestServer server;
};

TEST(VoiceClone, SendsOneJsonPostByteForByte) {
  Backend backend(reply("200 OK", "application/json", R"({"success":true,"data":{"voice_id":"v1","title":"Mine"}})"));
  // The inputs are awkward on purpose: the base path must stay in front of the route, the space in
  // the sample URL must go out unescaped, and the quotes in the title must be escaped as JSON.
  const auto voice = clone_voice(backend.access("/base"),
                                 {.sample_url = "https://cdn.example/a b.wav", .title = "Ann \"A\"", .consent = false});
  ASSERT_TRUE(voice.has_value()) << voice.error();
  EXPECT_EQ(voice->voice_id, "v1");
  EXPECT_EQ(voice->title, "Mine");
  // Keys are sorted and there is no white space between them. The comparison is by bytes, so
  // another key order fails even though the JSON would mean the same.
  const std::string body = R"({"consent":false,"init_audio_url":"https://cdn.example/a b.wav","title":"Ann \"A\""})";
  // An ASSERT, because reading requests()[0] below would be undefined if nothing had arrived.
  ASSERT_EQ(backend.server.requests().size(), 1u);
  EXPECT_EQ(backend.server.requests()[0],
            fmt::format("POST /base/api/generation/voice/clone HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                        "Authorization: Bearer tok-123\r\nX-Client: desktop\r\nContent-Type: application/json\r\n"
                        "Content-Length: {}\r\n\r\n{}",
                        backend.server.port(), body.size(), body));
}

// The first stage that fails supplies the message: a bad status is reported before the body is
// parsed, and success is looked at before the data.
TEST(VoiceClone, ReadsTheReplyByItsRules) {
  struct Row {
    const char* name;
    std::string answer;
    std::string result;  // "voice_id/title", or the failure text (PORT: the stand-in's)
  };
  const std::string_view json = "application/json";
  // A missing or non-text title falls back to the one sent, but voice_id has no fallback and must
  // be text. A null data counts as present and fails later, at voice_id. The phrase after a status
  // comes from its number and not from the server, so "599 Whatever" reads <unknown status code>.
  // Body text is converted to UTF-8: the byte E9 in ISO-8859-1 becomes C3 A9.
  const Row rows[] = {
      {"title from the reply", reply("200 OK", json, R"({"data":{"voice_id":"v","title":"T"}})"), "v/T"},
      {"title sent when the reply has none", reply("201 Created", json, R"({"data":{"voice_id":"v"}})"), "v/Sent"},
      {"a title that is not text", reply("200 OK", json, R"({"data":{"voice_id":"v","title":5}})"), "v/Sent"},
      {"success other than false goes on", reply("200 OK", json, R"({"success":"no","data":{"voice_id":"v"}})"),
       "v/Sent"},
      {"success false", reply("200 OK", json, R"({"success":false,"data":{"voice_id":"v"}})"), "Voice clone failed"},
      {"no data", reply("200 OK", json, R"({"success":true})"), "Voice clone response missing data"},
      {"not an object", reply("200 OK", json, "[1]"), "Voice clone response missing data"},
      {"a key given twice: its last value",
       reply("200 OK", json, R"({"data":{"voice_id":"v"},"data":{"voice_id":"w"}})"), "w/Sent"},
      {"data null", reply("200 OK", json, R"({"data":null})"), "Voice clone response missing voice_id"},
      {"voice_id a number", reply("200 OK", json, R"({"data":{"voice_id":7}})"),
       "Voice clone response missing voice_id"},
      {"not JSON", reply("200 OK", json, "<html>"), "Voice clone JSON parse failed: "},
      {"500", reply("500 Internal Server Error", "text/plain", "db down"),
       "Voice clone HTTP 500 Internal Server Error: db down"},
      {"503", reply("503 Service Unavailable", "text/plain", "later"),
       "Voice clone HTTP 503 Service Unavailable: later"},
      {"401", reply("401 Unauthorized", json, R"({"error":"token"})"),
       R"(Voice clone HTTP 401 Unauthorized: {"error":"token"})"},
      {"404", reply("404 Not Found", "text/plain", ""), "Voice clone HTTP 404 Not Found: "},
      {"599 has no phrase", reply("599 Whatever", "text/plain", "x"), "Voice clone HTTP 599 <unknown status code>: x"},
      // The token must not follow a redirect to another host.
      {"302 is not followed",
       fmt::format("HTTP/1.1 302 Found\r\nLocation: https://elsewhere.example/\r\nContent-Length: 4\r\n"
                   "Connection: close\r\n\r\nmove"),
       "Voice clone HTTP 302 Found: move"},
      {"body text in its charset", reply("400 Bad Request", "text/plain; charset=ISO-8859-1", "d\xE9j\xE0"),
       "Voice clone HTTP 400 Bad Request: d\xC3\xA9j\xC3\xA0"},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\n{\"data\"",
       "Voice clone read failed: error reading response body for url (http://127.0.0.1:PORT/api/generation/voice/clone)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Backend backend(row.answer);
    const auto voice = clone_voice(backend.access(), {.sample_url = "https://s/a.wav", .title = "Sent"});
    // Exactly one request, even after the 500 and 503 replies, shows that a failed clone is not
    // sent again.
    ASSERT_EQ(backend.server.requests().size(), 1u);
    std::string expected = row.result;
    // The table is built before the row's server exists, so its port can only be filled in here.
    if (const auto at = expected.find("PORT"); at != std::string::npos) {
      expected.replace(at, 4, std::to_string(backend.server.port()));
    }
    if (voice) {
      EXPECT_EQ(voice->voice_id + "/" + voice->title, expected);
    } else if (expected.ends_with(": ") && expected.starts_with("Voice clone JSON")) {
      // The rest of a JSON failure is the parser's wording, so its prefix is enough. The check for
      // "Voice clone JSON" keeps out the 404 row, which also ends in ": " because its body is
      // empty but must match in full.
      EXPECT_TRUE(voice.error().starts_with(expected)) << voice.error();
    } else {
      EXPECT_EQ(voice.error(), expected);
    }
  }
}

TEST(VoiceClone, NotSentAndTimeLimitsAreRequestFailures) {
  net::TestServer stalled;
  stalled.http().Post("/api/generation/voice/clone", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the reply back until the client's 200 ms limit has run out.
    stalled.stall();
    res.set_content("{}", "application/json");
  });
  stalled.start();
  // A time-out gives the same wording as the refused connection below, so a caller cannot tell
  // them apart by the message.
  const auto timed_out = clone_voice({stalled.url(""), "t"}, {.sample_url = "u", .title = "t", .limit = 200ms});
  EXPECT_EQ(timed_out.error(), "Voice clone request failed: error sending request for url (" +
                                   stalled.url("/api/generation/voice/clone") + ")");

  // Nothing is expected to listen on port 1, so the connection itself fails.
  const auto refused = clone_voice({"http://127.0.0.1:1", "t"}, {.sample_url = "u", .title = "t"});
  EXPECT_EQ(
      refused.error(),
      "Voice clone request failed: error sending request for url (http://127.0.0.1:1/api/generation/voice/clone)");
  // A token that cannot be a header value is refused before anything is sent.
  Backend backend(reply("200 OK", "application/json", "{}"));
  // The CR LF would end the Authorization line early and turn the rest of the token into a header
  // of its own.
  const auto bad = clone_voice({backend.server.url(""), "a\r\nX-Evil: 1"}, {.sample_url = "u", .title = "t"});
  EXPECT_EQ(bad.error(), "Voice clone request failed: error building request: invalid header");
  // This server does answer, so the empty list shows that the call stopped while building the
  // request and not at the connection.
  EXPECT_TRUE(backend.server.requests().empty());
}

TEST(MusicSearch, QueryStringAndHeadersByteForByte) {
  struct Row {
    MusicSearchRequest request;
    const char* target;
  };
  // Values are percent-encoded byte by byte: a space becomes %20 and not a plus, an ampersand %26
  // so that it cannot start a new parameter, and the two UTF-8 bytes of the accented letter
  // %C3%A9, while a tilde stays. mood is left out when unset and otherwise follows limit.
  const Row rows[] = {
      {{.query = "lo-fi beats & rain", .limit = 5}, "/api/music/search?q=lo-fi%20beats%20%26%20rain&limit=5"},
      {{.query = "ambient", .mood = "calm ~ caf\xC3\xA9", .limit = 20},
       "/api/music/search?q=ambient&limit=20&mood=calm%20~%20caf%C3%A9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    Backend backend(reply("200 OK", "application/json", R"({"data":[]})"));
    const auto tracks = search_music(backend.access(), row.request);
    ASSERT_TRUE(tracks.has_value()) << tracks.error();
    EXPECT_TRUE(tracks->empty());
    ASSERT_EQ(backend.server.requests().size(), 1u);
    EXPECT_EQ(backend.server.requests()[0],
              fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer tok-123\r\n"
                          "X-Client: desktop\r\n\r\n",
                          row.target, backend.server.port()));
  }
}

TEST(MusicSearch, TracksFromTheReplysDataArray) {
  // Entries whose audio is missing, empty or not text are dropped. An entry without a usable id is
  // named after its place in the reply, counted from one with dropped entries included: the third
  // gives jamendo-3. The number 42 is accepted as an id and becomes text, but -1 is not, so the
  // sixth entry gives jamendo-6.
  const auto tracks = music_tracks(R"({"data":[
      7,
      {"audio":"","id":"skipped"},
      {"audio":"https://a/3.mp3"},
      {"id":42,"audio":"https://a/42.mp3"},
      {"id":"x","name":"","artist_name":"Band","audio":"https://a/x.mp3","audiodownload":"",
       "duration":4294967297},
      {"id":-1,"name":5,"artist_name":null,"audio":"https://a/n.mp3","audiodownload":"https://d/n.zip",
       "duration":12.5},
      {"audio":7},
      {"id":"last","audio":"https://a/l.mp3","duration":180}
    ]})");
  // Empty text is kept as given; the defaults stand in for missing or non-text values. A duration
  // of 12.5 gives none, and 4294967297 keeps its low 32 bits: 4294967297 - 4294967296 = 1.
  const std::vector<MusicTrack> expected = {
      {"jamendo-3", "Untitled", "Unknown", "https://a/3.mp3", std::nullopt, std::nullopt},
      {"42", "Untitled", "Unknown", "https://a/42.mp3", std::nullopt, std::nullopt},
      {"x", "", "Band", "https://a/x.mp3", "", 1u},
      {"jamendo-6", "Untitled", "Unknown", "https://a/n.mp3", "https://d/n.zip", std::nullopt},
      {"last", "Untitled", "Unknown", "https://a/l.mp3", std::nullopt, 180u},
  };
  ASSERT_TRUE(tracks.has_value()) << tracks.error();
  EXPECT_EQ(*tracks, expected);
  // JSON without a data array means no tracks, not a failure. When data is given twice the last
  // one counts, so the track in the first array is not returned.
  for (const char* reply_text : {R"({})", R"({"data":{"a":1}})", R"({"data":null})", "[]",
                                 R"({"data":[{"audio":"https://a/1.mp3"}],"data":[]})"}) {
    SCOPED_TRACE(reply_text);
    EXPECT_TRUE(music_tracks(reply_text).value().empty());
  }
  // music_tracks hands on the parser's text bare; the "Music search" label appears in the failures
  // of search_music.
  EXPECT_EQ(music_tracks("<p>").error(),
            "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1");
}

TEST(MusicSearch, FailuresUnderItsLabel) {
  struct Row {
    std::string answer;
    const char* text;
  };
  const Row rows[] = {
      {reply("404 Not Found", "text/plain", "no route"), "Music search HTTP 404 Not Found: no route"},
      {reply("302 Found", "text/plain", "go"), "Music search HTTP 302 Found: go"},
      {reply("200 OK", "text/html", "<p>"), "Music search JSON parse failed: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Backend backend(row.answer);
    const auto tracks = search_music(backend.access(), {.query = "q"});
    ASSERT_FALSE(tracks.has_value());
    // A prefix is compared because the JSON row ends in the parser's own wording.
    EXPECT_TRUE(tracks.error().starts_with(row.text)) << tracks.error();
  }
  net::TestServer stalled;
  // The route matches on the path alone, so q and limit play no part in it.
  stalled.http().Get("/api/music/search", [&](const httplib::Request&, httplib::Response& res) {
    stalled.stall();
    res.set_content("{}", "application/json");
  });
  stalled.start();
  const auto timed_out = search_music({stalled.url(""), "t"}, {.query = "q", .time_limit = 200ms});
  // The query never reaches a message.
  EXPECT_EQ(timed_out.error(),
            "Music search request failed: error sending request for url (" + stalled.url("/api/music/search") + ")");
}

}  // namespace
}  // namespace zelvane::cloud_services
