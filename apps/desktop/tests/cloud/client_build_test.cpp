// A client that cannot be built, at callers of each form: the backend jobs
// and the web image search say "HTTP client error: ", the downloads "Failed
// to build HTTP client: ", and none of them sends anything.
#include <gtest/gtest.h>

#include <functional>

#include "download_test_support.h"
#include "zelvane/cloud_services/generative_jobs.h"
#include "zelvane/cloud_services/media_download.h"
#include "zelvane/cloud_services/web_image_search.h"
#include "zelvane/net/client.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {
namespace {

class ClientBuild : public local_ai::test::DownloadFixture {
 protected:
  void SetUp() override {
    const auto any = [this](const httplib::Request& req, httplib::Response&) { server.record(req); };
    server.http().Get(".*", any).Post(".*", any);
    start();
  }
};

TEST_F(ClientBuild, EachCallerReportsItsTextAndSendsNothing) {
  using Call = std::function<std::string()>;
  const auto error_of = [](const auto& outcome) { return outcome ? std::string("(built)") : outcome.error(); };
  const std::string base = server.url("");
  struct Row {
    const char* caller;
    Call call;
    const char* text;
  };
  const Row rows[] = {
      {"generative_dispatch_job clone_voice",
       [&] {
         const auto params = project_model::read_value<project_model::ParamMap>(
             project_model::parse_json_text(R"({"token":"t","sample_url":"https://s/a.wav"})").value());
         return error_of(cloud_services::dispatch_generative_job(
             "clone_voice", params.value(), [&] { return std::expected<std::string, std::string>(base); }));
       },
       "HTTP client error: Failed initialization"},
      {"ddg_search", [&] { return error_of(cloud_services::search_web_images(base, "q", 5)); },
       "HTTP client error: Failed initialization"},
      // A public literal passes the guard without a lookup; the build comes next.
      {"download_media", [&] { return error_of(cloud_services::download_media_file("http://93.184.216.34/a.mp4")); },
       "Failed to build HTTP client: Failed initialization"},
      {"download_flux_gguf_set",
       [&] { return error_of(local_ai::download_local_model_archive(run, models, row("flux_klein_4b"))); },
       "Failed to build HTTP client: Failed initialization"},
  };
  const net::ScopedClientBuildFailure failure("Failed initialization");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caller);
    EXPECT_EQ(row.call(), row.text);
  }
  EXPECT_TRUE(targets().empty());
}

}  // namespace
}  // namespace zelvane::desktop
