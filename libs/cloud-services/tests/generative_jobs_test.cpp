/*
 * Tests the dispatcher that turns a job name and loosely typed parameters into one backend request
 * and a JSON text answer, along with the helpers that pick a parameter and read the search limit.
 * The job name, the sample URL and the token are checked first; after that the base URL is fetched
 * through a callback and the request is sent. CountingBase shows whether that callback was
 * reached, and raw servers record what went out.
 */
#include "zelvane/cloud_services/generative_jobs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {
namespace {

using project_model::ParamMap;
using test::raw_reply;

// value() throws on failure, so a mistake in a test's literal fails that test instead of passing
// as empty parameters.
ParamMap params(std::string_view text) {
  return project_model::read_value<ParamMap>(project_model::parse_json_text(text).value()).value();
}

TEST(FirstPresentParam, TheFirstNameThatCountsAsPresent) {
  constexpr std::array<std::string_view, 3> kNames{"a", "b", "c"};
  struct Row {
    const char* params;
    std::optional<std::string> found;
  };
  // Text that is not blank, numbers and booleans count as present and come back as text; null,
  // arrays and objects are passed over. Trimming also removes the no-break space U+00A0 but leaves
  // blanks inside the text alone.
  const Row rows[] = {
      {R"({"a":"  x y \u00a0","b":"z"})", "x y"},
      {R"({"a":"   ","b":"z"})", "z"},
      {R"({"a":null,"b":[1],"c":{"k":1}})", std::nullopt},
      {R"({"b":10})", "10"},
      {R"({"b":2.5})", "2.5"},
      {R"({"b":-3})", "-3"},
      {R"({"c":false})", "false"},
      {R"({"A":"case counts"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    EXPECT_EQ(first_present_param(params(row.params), kNames), row.found);
  }
}

TEST(MusicSearchLimit, ReadAsAnUnsignedNumberAndHeldWithinOneToTwenty) {
  struct Row {
    std::optional<std::string> text;
    std::uint32_t limit;
  };
  // Text that is not an unsigned 32-bit number gives the default 5, while a readable number is
  // held within 1 to 20. So 4294967295, the largest that fits, becomes 20, but 4294967296 cannot
  // be read and becomes 5. One leading plus is allowed, and blanks are not.
  const Row rows[] = {
      {std::nullopt, 5}, {"0", 1},  {"1", 1},   {"7", 7},   {"+7", 7},         {"20", 20},
      {"50", 20},        {"-3", 5}, {"2.5", 5}, {"ten", 5}, {"4294967296", 5}, {"4294967295", 20},
      {"", 5},           {"+", 5},  {"7 ", 5},  {"++7", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.value_or("(none)"));
    EXPECT_EQ(music_search_limit(row.text), row.limit);
  }
}

// A backend lookup that counts how often it was asked.
struct CountingBase {
  std::string base;
  int asked = 0;
  [[nodiscard]] std::function<std::expected<std::string, std::string>()> lookup() {
    // The function keeps a pointer to this object, which must therefore stay in place and outlive
    // it.
    return [this]() -> std::expected<std::string, std::string> {
      ++asked;
      return base;
    };
  }
};

TEST(GenerativeJobs, ChecksComeBeforeTheBaseAndTheRequest) {
  struct Row {
    const char* job;
    const char* params;
    const char* message;
  };
  // Job names are compared exactly, so a trailing blank or a capital letter makes them unknown.
  // When both the sample URL and the token are missing, the sample URL is reported. A blank or
  // null token counts as absent.
  const Row rows[] = {
      {"clone_voice ", R"({})", "generative_dispatch_job unsupported job type: clone_voice "},
      {"Search_music", R"({})", "generative_dispatch_job unsupported job type: Search_music"},
      {"clone_voice", R"({"token":"t","title":"x"})", "clone_voice requires init_audio_url"},
      {"clone_voice", R"({"sampleUrl":"  "})", "clone_voice requires init_audio_url"},
      {"clone_voice", R"({"sample_url":"https://s/a.wav","bearerToken":"  "})",
       "Voice clone requires Quorval sign-in. Add auth token or use web executor."},
      {"search_music", R"({"query":"x","authToken":null})",
       "Music search requires Quorval sign-in. Add auth token or use web executor."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    CountingBase base{"http://127.0.0.1:1"};
    const auto answer = dispatch_generative_job(row.job, params(row.params), base.lookup());
    EXPECT_EQ(answer.error(), row.message);
    // A job that fails its checks must not even ask for the base URL.
    EXPECT_EQ(base.asked, 0);
  }
  // A missing query is no error, so this job gets as far as the lookup, whose failure is returned
  // unchanged.
  const auto refused = dispatch_generative_job("search_music", params(R"({"token":"t"})"), [] {
    return net::service_base_url("ZELVANE_BACKEND_URL", "http://backend.example");
  });
  EXPECT_EQ(refused.error(), "ZELVANE_BACKEND_URL must be an https:// URL");
}

TEST(GenerativeJobs, CloneVoiceRequestAndAnswer) {
  net::RawTestServer server(
      [](const std::string&) { return raw_reply("200 OK", "application/json", R"({"data":{"voice_id":"v9"}})"); });
  CountingBase base{server.url("")};
  // The blank bearerToken is passed over in favour of token, and both token and title are trimmed.
  // consent is given here as text, not as a JSON boolean, and goes out as true. extra is not
  // passed on.
  const auto answer = dispatch_generative_job(
      "clone_voice",
      params(R"({"bearerToken":" ","token":" tok ","initAudioUrl":"https://s/a.wav","title":"  My voice ",
                 "consent":"false","extra":1})"),
      base.lookup());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The reply has no title, so the trimmed one that was sent is returned.
  EXPECT_EQ(*answer, R"({"kind":"json","data":{"title":"My voice","voice_id":"v9"}})");
  const std::string body = R"({"consent":true,"init_audio_url":"https://s/a.wav","title":"My voice"})";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            fmt::format("POST /api/generation/voice/clone HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer "
                        "tok\r\nX-Client: desktop\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                        server.port(), body.size(), body));
  EXPECT_EQ(base.asked, 1);
}

TEST(GenerativeJobs, MusicSearchRequestAndAnswer) {
  net::RawTestServer server([](const std::string&) {
    return raw_reply("200 OK", "application/json",
                     R"({"data":[{"id":42,"audio":"https://a/42.mp3"},
                                 {"id":"t2","name":"Rain","artist_name":"Band","audio":"https://a/2.mp3",
                                  "audiodownload":"https://d/2.zip","duration":185}]})");
  });
  // q and count are accepted as names for the query and the limit. The blank mood counts as
  // absent.
  const auto answer = dispatch_generative_job(
      "search_music", params(R"({"token":"t","q":"lo-fi beats & rain","mood":" ","count":"+7"})"),
      [&] { return std::expected<std::string, std::string>(server.url("/b")); });
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // count is the number of tracks found, 2, not the limit of 7, and query is the text before
  // encoding. A missing download link or duration is written as null, so both tracks have the same
  // keys.
  EXPECT_EQ(*answer,
            R"({"kind":"json","data":{"count":2,"query":"lo-fi beats & rain","tracks":[)"
            R"({"artist":"Unknown","downloadUrl":null,"duration":null,"id":"42","media_type":"audio",)"
            R"("name":"Untitled","source":"jamendo","url":"https://a/42.mp3"},)"
            R"({"artist":"Band","downloadUrl":"https://d/2.zip","duration":185,"id":"t2","media_type":"audio",)"
            R"("name":"Rain","source":"jamendo","url":"https://a/2.mp3"}]}})");
  ASSERT_EQ(server.requests().size(), 1u);
  // The prefix runs up to HTTP/1.1, so an extra parameter such as an empty mood would fail here.
  EXPECT_TRUE(
      server.requests()[0].starts_with("GET /b/api/music/search?q=lo-fi%20beats%20%26%20rain&limit=7 HTTP/1.1\r\n"))
      << server.requests()[0];

  // Defaults: "ambient", 5, and an empty data gives count 0.
  net::RawTestServer empty(
      [](const std::string&) { return raw_reply("200 OK", "application/json", R"({"data":{}})"); });
  // "ten" is present but unreadable as a number, and ends at the default limit just as a missing
  // one does.
  const auto defaults = dispatch_generative_job("search_music", params(R"({"token":"t","limit":"ten"})"),
                                                [&] { return std::expected<std::string, std::string>(empty.url("")); });
  EXPECT_EQ(*defaults, R"({"kind":"json","data":{"count":0,"query":"ambient","tracks":[]}})");
  EXPECT_TRUE(empty.requests()[0].starts_with("GET /api/music/search?q=ambient&limit=5 HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace zelvane::cloud_services
