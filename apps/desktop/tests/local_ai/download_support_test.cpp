// The download client's rules on a stand-in: redirects held to https (or
// loopback http), the model client's user agent, and the events.
#include <gtest/gtest.h>

#include "download_test_support.h"

namespace zelvane::desktop::local_ai {
namespace {

class DownloadSupport : public test::DownloadFixture {};

TEST_F(DownloadSupport, RedirectsAreFollowedOnlyToAllowedAddresses) {
  // Relative to the rules under test this hop is allowed, as it points back to the loopback server
  // over plain http.
  server.http().Get("/to-loopback", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.url("/file"));
  });
  // The target is plain http on a host that is not loopback. Its query string is there to show
  // what the refusal's message leaves out.
  server.http().Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "http://mirror.example/file?token=secret");
  });
  // Only this handler records its request, so the count of one below stands for the file itself
  // and leaves out the redirect that led to it.
  server.http().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("bytes", "application/octet-stream");
  });
  start();
  const auto file = dir.path() / "out";
  const auto followed = stream_to_file(model_download_client().value(), server.url("/to-loopback"), file);
  ASSERT_TRUE(followed.has_value()) << followed.error().text;
  EXPECT_EQ(slurp(file), "bytes");
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  bool agent = false;
  // `agent` starts false, so a missing header fails the check just as a different value does.
  for (const auto& [name, value] : recorded[0].headers) {
    if (name == "User-Agent") agent = value == "Zelvane/1.0 (desktop; ModelDownload)";
  }
  EXPECT_TRUE(agent);

  const auto refused = stream_to_file(model_download_client().value(), server.url("/to-http"), dir.path() / "refused");
  ASSERT_FALSE(refused.has_value());
  // The refusal comes before any request to the redirect's target, hence not_sent, and the output
  // file is not created either.
  EXPECT_EQ(refused.error().kind, StreamFailure::Kind::not_sent);
  // The address is quoted without its query, so a token carried there does not end up in the error
  // text.
  EXPECT_EQ(refused.error().text, "Refusing to download from an address that is not https: http://mirror.example/file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "refused"));
  EXPECT_EQ(require_download_address("ftp://host/x").error(),
            "Refusing to download from an address that is not https: ftp://host/x");
  // The IPv6 loopback address counts as loopback too, with a port and over plain http.
  EXPECT_TRUE(require_download_address("http://[::1]:8/x").has_value());
}

// Progress for flux_klein_4b goes out twice, as the general event with the model's id and then as
// "flux-download:progress" with the bare percentage. The same call for flux_klein_9b sends only
// the general one. The recorder's list fixes the order as well.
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
  // Surrounding whitespace is dropped and upper case is lowered before the digest is returned.
  EXPECT_EQ(pinned_digest(" " + std::string(64, 'A') + "\n"), digest);
  EXPECT_EQ(pinned_digest(std::string(63, 'a')), std::nullopt);
  EXPECT_EQ(pinned_digest(std::string(65, 'a')), std::nullopt);
  // The length is right here, so it is the "g" that has to be refused.
  EXPECT_EQ(pinned_digest(std::string(63, 'a') + "g"), std::nullopt);
  EXPECT_EQ(test::sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace zelvane::desktop::local_ai
