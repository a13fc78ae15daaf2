#pragma once
// An in-process stand-in for both local servers, and a state that points at it.
//
// LocalStandIn is a ScriptedServer (net_test_support/test_server.h) whose GET
// /health answers a loaded server until scripted otherwise.
//
// ClientFixture holds a temporary models folder and config.json path, a fake
// downloaded runtime whose "python3" stays up (the launch routines start it),
// and an AppState whose two ports are the stand-in's, on a machine without GPU
// whose waits are counted instead of slept, registered with a router.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/test_support.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/process/test_support.h"

namespace zelvane::desktop::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::string_view kLoadedHealth =
    R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":true,"model_dir":null})";

using net::Scripted;

// Both servers on one ScriptedServer, GET /health answering a loaded server
// until scripted otherwise.
class LocalStandIn : public net::ScriptedServer {
 public:
  LocalStandIn() { reply("/health", {.body = std::string(kLoadedHealth)}); }
};

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    local_ai::set_resources_dir_override(dir.path() / "resources");
    local_ai::test::touch(dir.path() / "resources/inference_server.py");
    local_ai::test::touch(dir.path() / "resources/media_server.py");
    local_ai::test::write_script(models / "python-runtime/bin/python3",
                                 "echo \"$@\" >> '" + (dir.path() / "launches").string() + "'\nexec sleep 300");
    state = make_state(stand_in.port(), stand_in.port());
    ASSERT_TRUE(router.manage(state));
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    stop_all_sidecars(*state);
    (void)testing::internal::GetCapturedStdout();
    local_ai::set_resources_dir_override(std::nullopt);
  }

  std::shared_ptr<AppState> make_state(std::uint16_t inference_port, std::uint16_t media_port) {
    AppStateSettings settings;
    settings.models_dir = models;
    settings.config_path = dir.path() / "config/config.json";
    settings.inference_port = inference_port;
    settings.media_port = media_port;
    settings.config.local_tts_enabled = true;
    settings.config.local_image_gen_enabled = true;
    auto made = std::make_shared<AppState>(std::move(settings));
    made->machine = local_ai::test::fixed_machine(env, ram_mb);
    made->machine.detect_gpu = [this](const app_folders::EnvLookup&) {
      ++gpu_queries;
      return gpu;
    };
    made->machine.sleep = [this](std::chrono::milliseconds wait) {
      std::size_t count = 0;
      {
        const std::lock_guard lock(waits_mutex);
        waits.push_back(wait);
        count = waits.size();
      }
      if (on_wait) on_wait(count);
    };
    return made;
  }

  // The base models' files, as the inference server needs them.
  void seed_base_models() {
    for (const char* name : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"}) {
      local_ai::test::touch(models / "gemma-4-e2b-gguf" / name);
    }
    local_ai::test::touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer.json");
    local_ai::test::touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer_config.json");
  }

  // The routed command's answer text: the JSON, or the rejection.
  std::string call(std::string_view name, std::string_view payload = "{}") {
    return router.call(name, parse(payload)).text;
  }
  std::string url(std::string_view path) const { return stand_in.url(path); }
  // A media file of a project, created; its canonical path.
  std::string project_file(std::string_view name) {
    const fs::path file = dir.path() / "data/com.zelvane.desktop/projects/p1/media" / name;
    local_ai::test::touch(file);
    return fs::canonical(file).string();
  }

  // The waits of `length`, counted.
  [[nodiscard]] std::size_t waits_of(std::chrono::milliseconds length) {
    const std::lock_guard lock(waits_mutex);
    return static_cast<std::size_t>(std::count(waits.begin(), waits.end(), length));
  }
  // How often the fake runtime was started. A started child writes its line
  // on its own time, so this waits (up to 10 s) for `expected` lines.
  [[nodiscard]] std::size_t launches(std::size_t expected = 0) const {
    std::size_t n = 0;
    for (int tries = 0; tries < 1000; ++tries) {
      std::ifstream in(dir.path() / "launches");
      n = 0;
      for (std::string line; std::getline(in, line);) ++n;
      if (n >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return n;
  }

  TempDir dir;
  // The application's data and cache folders lie below the test's own, so
  // that media paths are admitted from there only.
  process::test::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
  process::test::ScopedEnv cache_home{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
  fs::path models = dir.path() / "models";
  local_ai::test::Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", "/usr/bin:/bin"}};
  std::uint64_t ram_mb = 16384;
  std::optional<local_ai::GpuInfo> gpu{};
  int gpu_queries = 0;
  LocalStandIn stand_in;
  std::shared_ptr<AppState> state;
  std::mutex waits_mutex;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(std::size_t)> on_wait;  // called after each wait with the count so far
  CommandRouter router;
};

}  // namespace zelvane::desktop::test
