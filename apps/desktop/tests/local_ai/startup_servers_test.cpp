// The start-up's inference-server thread on the local AI runtime: the base
// models gate it, a server that answers is reused, and the model preload waits
// through the state's machine.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/local_ai/test_support.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using local_ai::test::Env;
using local_ai::test::touch;

// Pairs a real command router with an environment taken from a map, and records each sidecar
// request where a process would be started. The local HTTP server in the test plays the part of
// the started server.
class ServerShell final : public StartupShell {
 public:
  explicit ServerShell(Env env) : env_(std::move(env)) {}
  CommandRouter& router() override { return router_; }
  app_folders::EnvLookup environment() override { return local_ai::test::lookup(env_); }
  std::expected<std::unique_ptr<local_ai::SidecarProcess>, std::string> spawn_sidecar(SidecarKind kind,
                                                                                      AppState&) override {
    spawned.push_back(kind);
    // Stopping it does nothing, since there is no process behind it; the state still has an object
    // it can hold and shut down.
    struct Fake final : local_ai::SidecarProcess {
      void kill_and_wait() noexcept override {}
    };
    return std::make_unique<Fake>();
  }
  std::vector<SidecarKind> spawned;

 private:
  Env env_;
  CommandRouter router_;
};

TEST(StartupServers, TheInferenceThreadStartsAServerAndPreloadsThroughTheMachine) {
  TempDir dir;
  const fs::path models = dir.path() / "models";
  Env env{{"HOME", (dir.path() / "home").string()}};
  // /health: refused until the server "starts", then loading, then loaded.
  std::atomic<int> calls{0};
  net::TestServer health;
  health.http().Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    // Call 0 answers 503, which the launcher takes as no server. Call 1 answers 200 but still
    // loading, and from call 2 on both models are loaded. The counter is atomic because the
    // handler runs on the server's thread.
    const int n = calls++;
    res.status = n == 0 ? 503 : 200;
    res.set_content(n < 2 ? R"({"status":"loading","text_model_loaded":false,"vision_model_loaded":false})"
                          : R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":true})",
                    "application/json");
  });
  health.start();

  ServerShell shell(env);
  AppStateSettings settings;
  settings.models_dir = models;
  settings.inference_port = health.port();
  auto state = std::make_shared<AppState>(std::move(settings));
  std::vector<std::chrono::milliseconds> waits;
  // Replaces the whole machine, so it has to come before the sleep hook is set or the hook would
  // be lost.
  state->machine = local_ai::test::fixed_machine(env);
  // Records each pause and returns at once, so the test can check the waiting without spending the
  // time.
  state->machine.sleep = [&waits](std::chrono::milliseconds d) { waits.push_back(d); };
  shell.router().manage(state);

  // Without the base models nothing starts.
  testing::internal::CaptureStderr();
  inference_server_thread(shell);
  const std::string not_ready = testing::internal::GetCapturedStderr();
  EXPECT_NE(not_ready.find("chat_template=false"), std::string::npos) << not_ready;
  EXPECT_TRUE(shell.spawned.empty());
  // The model check comes before any health probe, so the scripted sequence is still at its first
  // reply for the second run.
  EXPECT_EQ(calls, 0);

  // Three model files and two tokenizer files together open the gate.
  for (const char* name : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"}) {
    touch(models / "gemma-4-e2b-gguf" / name);
  }
  touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer.json");
  touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer_config.json");
  testing::internal::CaptureStdout();
  inference_server_thread(shell);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shell.spawned, std::vector<SidecarKind>{SidecarKind::inference});
  EXPECT_EQ(out, "[quorval] Inference server started on port " + std::to_string(health.port()) +
                     "\n[quorval] Local AI models loaded\n");
  // One pause fits before each of the two replies that follow the 503: the first still says
  // loading, the second says loaded.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2s, 2s}));
  EXPECT_TRUE(**state->models_loaded.lock());

  // A server that answers is reused, not started again.
  testing::internal::CaptureStdout();
  // False means that nothing was started. The counter is past 2 by now, so the first probe already
  // finds a loaded server.
  EXPECT_FALSE(launch_inference_server(shell));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Reusing inference server already on port " +
                                                        std::to_string(health.port()) +
                                                        "\n[quorval] Local AI models loaded\n");
  EXPECT_EQ(shell.spawned.size(), 1u);
  testing::internal::CaptureStdout();
  // The message appears although the fake's kill does nothing: the state still held the sidecar
  // from the first launch.
  stop_all_sidecars(*state);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Shutting down inference server...\n");
}

}  // namespace
}  // namespace zelvane::desktop
