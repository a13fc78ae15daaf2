// The download client's rules on a stand-in: redirects held to https (or,
// from a stand-in base, loopback http), the model client's user agent, and
// the events.
#include <gtest/gtest.h>

#include "download_test_support.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;

class DownloadSupport : public test::DownloadFixture {};

// Follows one allowed redirect and refuses another, then tries the same server from a client that
// was not told its base is on this machine. Each refusal must come before a request is sent to the
// refused address.
TEST_F(DownloadSupport, RedirectsAreFollowedOnlyToAllowedAddresses) {
  server.http().Get("/to-loopback", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // The address is built inside the handler because the server is started only after the routes
    // are registered.
    res.set_header("Location", server.url("/file"));
  });
  server.http().Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    // The query stands for a signature that must not reach a log: the expected error below ends at
    // "/file".
    res.set_header("Location", "http://mirror.example/file?token=secret");
  });
  server.http().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("bytes", "application/octet-stream");
  });
  start();
  const auto file = dir.path() / "out";
  // Ties the client to a base on this machine, which is what lets it use plain http on loopback
  // for the first address and for the redirect.
  const DownloadClient stand_in = reaching(model_download_client().value(), server.url(""));
  const auto followed = stream_to_file(stand_in, server.url("/to-loopback"), file);
  ASSERT_TRUE(followed.has_value()) << followed.error().text;
  EXPECT_EQ(slurp(file), "bytes");
  const auto recorded = server.requests();
  // Only /file records its requests, so a single entry means the redirect was followed exactly
  // once.
  ASSERT_EQ(recorded.size(), 1u);
  bool agent = false;
  for (const auto& [name, value] : recorded[0].headers) {
    if (name == "User-Agent") agent = value == "Zelvane/1.0 (desktop; ModelDownload)";
  }
  EXPECT_TRUE(agent);

  const auto refused = stream_to_file(stand_in, server.url("/to-http"), dir.path() / "refused");
  ASSERT_FALSE(refused.has_value());
  // This kind sets an address refused by the rules apart from a transfer that failed on the way.
  EXPECT_EQ(refused.error().kind, StreamFailure::Kind::not_sent);
  EXPECT_EQ(refused.error().text, "Refusing to download from an address that is not https: http://mirror.example/file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "refused"));

  // An address of this machine from a client whose base lies elsewhere: nothing is sent.
  const auto remote = stream_to_file(model_download_client().value(), server.url("/file"), dir.path() / "remote");
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().text, "Refusing to download from an address that is not https: " + server.url("/file"));
  // Still the one request from the first download: the last client was turned away before it
  // reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

// An address that a reply of a base elsewhere gives (a signed address, a
// redirect) leads to https on another machine; only a stand-in's may come back here.
TEST(DownloadAddresses, WhatABasesRepliesMayLeadTo) {
  const std::string not_https = "Refusing to download from an address that is not https: ";
  const std::string here = "Refusing to download from an address on this machine or its network: ";
  struct Row {
    const char* url;
    std::string from_remote;    // empty: allowed
    std::string from_stand_in;  // empty: allowed
  };
  const Row rows[] = {
      {"https://cdn.example/a.tar.zst?sig=1", "", ""},
      {"ftp://host/x", not_https + "ftp://host/x", not_https + "ftp://host/x"},
      {"http://cdn.example/a?sig=1", not_https + "http://cdn.example/a", not_https + "http://cdn.example/a"},
      {"http://[::1]:8/x", not_https + "http://[::1]:8/x", ""},
      {"http://127.0.0.1:8/x", not_https + "http://127.0.0.1:8/x", ""},
      {"https://127.0.0.1:8/x", here + "https://127.0.0.1:8/x", ""},
      {"https://169.254.169.254/latest", here + "https://169.254.169.254/latest", ""},
      {"https://localhost/x", here + "https://localhost/x", ""},
      {"https://[::ffff:10.0.0.1]/x", here + "https://[::ffff:10.0.0.1]/x", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const auto remote = require_download_address(row.url, net::BaseReach::other_machines);
    // Success is turned into an empty string, so one comparison covers both the allowed and the
    // refused rows.
    EXPECT_EQ(remote ? std::string() : remote.error(), row.from_remote);
    const auto stand_in = require_download_address(row.url, net::BaseReach::this_machine);
    EXPECT_EQ(stand_in ? std::string() : stand_in.error(), row.from_stand_in);
  }
}

// The 4B model's progress is sent under a second name as well, "flux-download:progress" with the
// bare number; the 9B model's is not. Base models send their phase before each number.
TEST_F(DownloadSupport, ProgressEvents) {
  emit_download_progress(recorder.events, "base_models", 5);
  emit_model_download_progress(recorder.events, "flux_klein_4b", 37);
  emit_model_download_progress(recorder.events, "flux_klein_9b", 37);
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{
                                 "download:phase \"base_models\"",
                                 "download:progress 5",
                                 "local-model-download:progress {\"model_id\":\"flux_klein_4b\",\"percent\":37}",
                                 "flux-download:progress 37",
                                 "local-model-download:progress {\"model_id\":\"flux_klein_9b\",\"percent\":37}",
                             }));
}

TEST(DownloadDigests, PinsAreSixtyFourHexDigits) {
  const std::string digest(64, 'a');
  // Surrounding blanks are trimmed and upper case is lowered, so a pin can be compared directly
  // with a computed digest.
  EXPECT_EQ(pinned_digest(" " + std::string(64, 'A') + "\n"), digest);
  EXPECT_EQ(pinned_digest(std::string(63, 'a')), std::nullopt);
  // A digest that is too long is rejected, not cut to 64 digits.
  EXPECT_EQ(pinned_digest(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(pinned_digest(std::string(63, 'a') + "g"), std::nullopt);
  EXPECT_EQ(test::sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace zelvane::local_ai
