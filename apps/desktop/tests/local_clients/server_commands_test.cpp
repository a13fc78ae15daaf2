// The health commands of the inference server and the local services record.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"

namespace zelvane::desktop {
namespace {

using namespace ai_clients;

// Adds the expected status record to the client fixture, so each case spells out only the four
// values that change.
class ServerCommands : public test::ClientFixture {
 protected:
  std::string status_of(std::string_view running, std::string_view ready, std::string_view models_installed,
                        std::string_view loaded) {
    return fmt::format(R"({{"running":{},"ready":{},"port":{},"media_port":{},"models_installed":{},)"
                       R"("adapters_installed":false,"text_model_cached":{},"model_dir":{},"text_model_loaded":{}}})",
                       running, ready, stand_in.port(), stand_in.port(), models_installed, models_installed,
                       json_text(models.string()), loaded);
  }
};

// Walks one state through a loading server, an unreadable reply and a loaded server. The steps
// build on each other: the loaded flag must still be unset when the first two are checked.
TEST_F(ServerCommands, HealthIsReadFromAnyReplyButOnlyATwoHundredMeansReady) {
  const std::string loading = R"({"status":"loading","text_model_loaded":false,"vision_model_loaded":false,)"
                              R"("model_dir":"/m","text_model_ever_loaded":true})";
  // A 503 counts as not running for the probe, yet the command still reads its body and passes the
  // record on.
  stand_in.reply("/health", {.status = 503, .body = loading});
  EXPECT_FALSE(probe_health(stand_in.port()));
  EXPECT_FALSE(fetch_health_status(stand_in.port()).has_value());
  EXPECT_EQ(call("check_server_health"), loading);
  EXPECT_FALSE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_EQ(call("get_server_status"), status_of("false", "false", "false", "false"));

  // The reverse case: the status alone satisfies the probe, so the server is "running", but with
  // no readable record it is not "ready".
  stand_in.reply("/health", {.body = "starting"});
  EXPECT_TRUE(probe_health(stand_in.port()));
  EXPECT_FALSE(fetch_health_status(stand_in.port()).has_value());
  EXPECT_EQ(call("check_server_health"), "error decoding response body");
  EXPECT_EQ(call("get_server_status"), status_of("true", "false", "false", "false"));
  EXPECT_EQ(call("check_models_installed"), "false");

  seed_base_models();
  EXPECT_EQ(call("check_models_installed"), "true");
  stand_in.reply("/health", {.body = R"(["ok",true,true,null])"});
  EXPECT_EQ(call("check_server_health"),
            R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":true,"model_dir":null,)"
            R"("text_model_ever_loaded":false})");
  // The health command has recorded the loaded models in the shared state, which the status below
  // reports as ready.
  EXPECT_TRUE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_EQ(call("get_server_status"), status_of("true", "true", "true", "true"));

  // Once seen ready, always ready; nothing listening is "offline".
  net::RawTestServer closed([](const std::string&) { return std::string(); });
  // A second state needs a router of its own, since the fixture's router already manages the first
  // one. The flag is set by hand to stand for a server seen ready earlier.
  auto silent = make_state(closed.port(), closed.port());
  **silent->models_loaded.lock() = true;
  CommandRouter other;
  ASSERT_TRUE(other.manage(silent));
  EXPECT_EQ(other.call("check_server_health", parse("{}")).text,
            R"({"status":"offline","text_model_loaded":false,"vision_model_loaded":false,"model_dir":null,)"
            R"("text_model_ever_loaded":false})");
  const std::string status = other.call("get_server_status", parse("{}")).text;
  EXPECT_NE(status.find(R"("running":false,"ready":true)"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("text_model_loaded":false})"), std::string::npos) << status;
}

TEST_F(ServerCommands, LocalServicesFromTheRunningState) {
  env["MODEL_DISTRIBUTION_API"] = "  https://models.example.com  ";
  // The lookup is made again after the entry is added, so the command sees it. The surrounding
  // spaces must be gone from the answer.
  state->machine.env = local_ai::test::lookup(env);
  EXPECT_EQ(
      router.call("get_local_services", parse("{}")).text,
      fmt::format(R"({{"inference_port":{},"media_port":{},"model_distribution_api":"https://models.example.com"}})",
                  stand_in.port(), stand_in.port()));
  // No state is handed to this router, so the call is rejected before any service address is put
  // together, and the rejection arrives as the answer's text.
  CommandRouter unmanaged;
  EXPECT_EQ(unmanaged.call("get_local_services", parse("{}")).text,
            "state not managed for field `state` on command `get_local_services`. You must call `.manage()` before "
            "using this command");
}

}  // namespace
}  // namespace zelvane::desktop
