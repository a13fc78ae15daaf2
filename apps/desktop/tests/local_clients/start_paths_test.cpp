// Starting the local servers on demand, on the runtime's launch routines with
// a fake downloaded runtime, every wait counted instead of slept.
#include <chrono>

#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/ai_clients/chat.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/ai_clients/runtime_servers.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/ai_clients/transcription.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/shell/startup.h"

namespace zelvane::desktop {
namespace {

using namespace ai_clients;

using namespace std::chrono_literals;

using test::Scripted;

// A child put into a slot by hand: running or ended, started when the test says.
class HeldChild final : public local_ai::SidecarProcess {
 public:
  // The start time is set back by the given age, so a child can be 200 seconds old without any
  // waiting. The kill counter is shared because the slot owns the child and may destroy it before
  // the test reads the count.
  HeldChild(bool running, std::chrono::seconds age, std::shared_ptr<int> kills)
      : running_(running), started_(std::chrono::steady_clock::now() - age), kills_(std::move(kills)) {}
  // Only counts. The value of running() stays as constructed, even after a kill.
  void kill_and_wait() noexcept override { ++*kills_; }
  bool running() noexcept override { return running_; }
  std::chrono::steady_clock::time_point started_at() const noexcept override { return started_; }

 private:
  bool running_;
  std::chrono::steady_clock::time_point started_;
  std::shared_ptr<int> kills_;
};

// Scripts when the server becomes ready and what already sits in a slot, which together decide
// whether a request starts, joins or replaces a child.
class StartPaths : public test::ClientFixture {
 protected:
  // /health: 503 until `waits` waits of `step` have passed, then a loaded server.
  void health_after(std::size_t count, std::chrono::milliseconds step) {
    // The loading reply is in place at once, before the first wait, so the first health check
    // finds the server not ready.
    stand_in.reply("/health", {.status = 503,
                               .body = R"({"status":"loading","text_model_loaded":false,)"
                                       R"("vision_model_loaded":false})"});
    // Runs after every wait of whatever length, but counts only those of the given step. The count
    // is the total since the fixture was set up, so a later call must add the waits already made.
    // The fixture calls this after releasing its waits lock, which waits_of takes again.
    on_wait = [this, count, step](std::size_t) {
      if (waits_of(step) == count) stand_in.reply("/health", {.body = std::string(test::kLoadedHealth)});
    };
  }
  // Puts the child in under the slot's lock; the assignment destroys whatever the slot held
  // before.
  void hold_in_slot(local_ai::SidecarSlot& slot, bool running, std::chrono::seconds age) {
    **slot.lock() = std::make_unique<HeldChild>(running, age, kills);
  }
  std::string port_text() const { return std::to_string(stand_in.port()); }

  // Shared by all the held children of a test, so it must be reset between rows that count
  // separately.
  std::shared_ptr<int> kills = std::make_shared<int>(0);
};

// The whole path of a first request: health fails, the child is launched, health is polled until
// the third wait turns it to loaded, and only then is the chat request sent.
TEST_F(StartPaths, ChatStartsTheSilentServerAndWaitsTwoSecondsAtATime) {
  seed_base_models();
  health_after(3, 2s);
  stand_in.reply("/chat", {.body = R"({"response":"hi"})"});
  testing::internal::CaptureStdout();
  const auto answer = chat_with_inference_server(local_servers(*state), {"hello", {}, std::nullopt});
  // The launch routine prints its command line first, and the line about the automatic start
  // follows once the launch has succeeded.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quorval] Starting Python server: " + (models / "python-runtime/bin/python3").string() + " " +
                (dir.path() / "resources/inference_server.py").string() + " --port " + port_text() +
                " --host 127.0.0.1 --model-dir " + models.string() + " --adapter " +
                (models / "tessary_workflow_lfm2/adapters").string() + " --vision-adapter " +
                (models / "tessary_vision_vl_lfm2/adapters").string() +
                "\n[quorval] Auto-started inference server on port " + port_text() + "\n");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "hi");
  EXPECT_EQ(waits_of(2s), 3u);
  EXPECT_EQ(waits_of(500ms), 1u);  // the launch routine's own check
  // The child writes its line in its own time, so the expected number is passed to make the count
  // wait for it.
  EXPECT_EQ(launches(1u), 1u);
  EXPECT_TRUE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_TRUE(**state->inference_server.lock() != nullptr);
}

// The threshold of 1000 waits lies far beyond the attempts made, so the server stays at 503
// throughout.
TEST_F(StartPaths, SixtyAttemptsThenTheStartingUpMessageAndTheChildStays) {
  seed_base_models();
  health_after(1000, 2s);
  testing::internal::CaptureStdout();
  const auto transcript = transcribe_with_inference_server(local_servers(*state), {"a.wav", std::nullopt, false});
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(transcript.error(), "Inference server is starting up but not ready yet. Please try again in a moment.");
  EXPECT_EQ(waits_of(2s), 60u);
  // One check before anything is started, then one after each of the 60 waits.
  EXPECT_EQ(stand_in.requests("/health").size(), 61u);
  EXPECT_TRUE(stand_in.requests("/transcribe").empty());
  EXPECT_FALSE(ai_clients::models_loaded(state->models_loaded));
  EXPECT_EQ(launches(1u), 1u);
  // Giving up on the wait does not end the child; it keeps loading for the next request to find.
  EXPECT_TRUE(**state->inference_server.lock() != nullptr);

  // The next request finds the young child loading: it waits for it again, and starts nothing.
  testing::internal::CaptureStdout();
  // The waits are counted and not slept, so by the real clock the child is only moments old and
  // still counts as loading. Another full round of 60 brings the total to 120.
  EXPECT_EQ(chat_with_inference_server(local_servers(*state), {"hi", {}, std::nullopt}).error(),
            "Inference server is starting up but not ready yet. Please try again in a moment.");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(launches(1u), 1u);
  EXPECT_EQ(waits_of(2s), 120u);
}

// Chat and transcription return the same error, but only transcription writes the diagnostic line
// saying which model files were looked for and not found.
TEST_F(StartPaths, MissingBaseModelsStartNothingAndOnlyTranscriptionSaysWhy) {
  stand_in.reply("/health", {.status = 503, .body = "{}"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(chat_with_inference_server(local_servers(*state), {"hi", {}, std::nullopt}).error(),
            "On-device AI models are not installed yet.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(transcribe_with_inference_server(local_servers(*state), {"a.wav", std::nullopt, false}).error(),
            "On-device AI models are not installed yet.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quorval] Gemma 4 E2B v11 not ready under " + (models / "gemma-4-e2b-gguf").string() +
                " (dir_exists=false): base=false mmproj=false v11_lora=false chat_template=false\n");
  EXPECT_EQ(launches(), 0u);
  // The refusal comes before any launch or polling, so not even the launch routine's own check has
  // waited.
  EXPECT_TRUE(waits.empty());
}

// The age limit is two minutes, tested from both sides with 119 and 200 seconds. Age matters only
// for a running child; one that has ended is replaced however young it is.
TEST_F(StartPaths, AStaleOrEndedChildIsReplacedAYoungOneJoined) {
  seed_base_models();
  // Each row gives the child found in the slot, then how often it must be killed and how many
  // launches must follow.
  const struct {
    bool running;
    std::chrono::seconds age;
    int kills;
    std::size_t launches;
  } rows[] = {
      {true, 200s, 1, 1},  // running but older than two minutes: ended and replaced
      {false, 5s, 1, 1},   // young but ended: replaced
      {true, 119s, 0, 0},  // still loading: left alone, only waited for
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.age.count());
    // Ends the child left by the row before. This precedes the reset of the counter, because
    // stopping a held child would count as a kill.
    stop_all_sidecars(*state);
    *kills = 0;
    std::filesystem::remove(dir.path() / "launches");
    // Waits add up over the rows, so the target is relative: 2 for the first row, 4 for the second
    // and 6 for the third.
    health_after(waits_of(2s) + 2, 2s);
    hold_in_slot(state->inference_server, row.running, row.age);
    testing::internal::CaptureStdout();
    const auto started = auto_start_inference_server(server_slots(*state), false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started.has_value()) << started.error();
    // The ended child in the second row is also expected to go through kill_and_wait, unlike an
    // ended media server child, which is dropped without it.
    EXPECT_EQ(*kills, row.kills);
    EXPECT_EQ(launches(row.launches), row.launches);
    // The start is announced exactly when a launch took place; joining a young child stays silent.
    EXPECT_EQ(out.find("Auto-started") != std::string::npos, row.launches == 1) << out;
  }
}

TEST_F(StartPaths, ALaunchThatFailsLeavesTheSlotEmpty) {
  seed_base_models();
  stand_in.reply("/health", {.status = 503, .body = "{}"});
  // The runtime now ends at once with a recognisable code, which must reappear in the error text.
  local_ai::test::write_script(models / "python-runtime/bin/python3", "exit 3");
  // The launch routine's check must really wait to see the runtime end.
  state->machine.sleep = [](std::chrono::milliseconds wait) {
    // Waits under a second are really slept, so that the 500 ms check sees the script end; longer
    // ones return at once. This replaces the fixture's recording sleep, so the case has no waits
    // to count.
    if (wait < 1s) std::this_thread::sleep_for(wait);
  };
  // At 300 seconds this child is past the age limit, so it is killed before the launch that then
  // fails.
  hold_in_slot(state->inference_server, true, 300s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(chat_with_inference_server(local_servers(*state), {"hi", {}, std::nullopt}).error(),
            "Failed to start inference server: Python server exited immediately: exit code: 3");
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(*kills, 1);
  // Neither the old child nor the failed one may remain, or a later request would take it for a
  // loading server.
  EXPECT_TRUE(**state->inference_server.lock() == nullptr);
}

TEST_F(StartPaths, TheMediaServerStartsOnDemandOnceAndWaitsASecondAtATime) {
  // Already answering: no lock, no line, no start.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ensure_media_server(local_servers(*state)).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(launches(), 0u);

  // Four waits of one second before the server answers; the launch routine's shorter wait is not
  // among those counted.
  health_after(4, 1s);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ensure_media_server(local_servers(*state)).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quorval] Media server started on demand (port " + port_text() + ")\n");
  EXPECT_EQ(waits_of(1s), 4u);
  EXPECT_EQ(launches(1u), 1u);

  // Silent again with its child still running: waited for, not started again.
  stand_in.reply("/health", {.status = 503, .body = "{}"});
  // With the hook removed nothing scripts a loaded server again, so the 503 above holds for the
  // rest of the test.
  on_wait = nullptr;
  EXPECT_EQ(ensure_media_server(local_servers(*state)).error(),
            "Media server did not become ready on port " + port_text());
  // The 4 waits from before and a full round of 30, after which the call gives up. The inference
  // server gets 60 rounds of two seconds instead.
  EXPECT_EQ(waits_of(1s), 34u);
  EXPECT_EQ(launches(1u), 1u);

  // A child that has ended is dropped and a new server started.
  hold_in_slot(state->media_server, false, 1s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_media_server(local_servers(*state)).error(),
            "Media server did not become ready on port " + port_text());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quorval] Media server started on demand (port " + port_text() + ")\n");
  // The ended child is simply let go: kill_and_wait is not called on it.
  EXPECT_EQ(*kills, 0);
  // The launches file is not cleared in this test, so the number covers both starts, just as 64
  // waits are 4 + 30 + 30.
  EXPECT_EQ(launches(2u), 2u);
  EXPECT_EQ(waits_of(1s), 64u);
}

TEST_F(StartPaths, AMediaServerThatCannotStartPassesItsMessageOn) {
  stand_in.reply("/health", {.status = 503, .body = "{}"});
  // With the downloaded runtime gone and PATH naming a folder that holds no interpreter, no
  // python3 is left to be found.
  std::filesystem::remove_all(models / "python-runtime");
  env["PATH"] = (dir.path() / "empty").string();
  // The state is made anew from the changed environment. Nothing was started through the old one,
  // so there is no child to stop before letting it go.
  state = make_state(stand_in.port(), stand_in.port());
  EXPECT_EQ(post_media_json(local_servers(*state), "/t2m", "{}", 1s, kAudioReplyBytes).error(),
            "On-device AI runtime is not installed. Use Set up on-device AI to download it.");
  // The request itself is never sent when the server could not be started.
  EXPECT_TRUE(stand_in.requests("/t2m").empty());
}

TEST_F(StartPaths, NothingStartsOnceTheProgramExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  stand_in.reply("/health", {.status = 503, .body = "{}"});
  // The shutdown request is made in the child process alone, so it cannot stop later tests from
  // starting servers. The child exits with 0 only if the call was refused with the right message
  // and nothing was launched.
  EXPECT_EXIT(
      {
        request_shutdown();
        const auto ready = ensure_media_server(local_servers(*state));
        const bool refused = !ready && ready.error() == "App is shutting down" && launches() == 0;
        std::exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Supplies one prerequisite after another, so that each refusal is due to exactly the next thing
// missing.
TEST_F(StartPaths, StartInferenceServerChecksInOrderThenStartsAndWaits) {
  // Base models first, before the runtime and the engine are looked for.
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_inference_server(server_slots(*state)).error(),
            "On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB).");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[quorval] Gemma 4 E2B v11 not ready under"),
            std::string::npos);
  seed_base_models();
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_inference_server(server_slots(*state)).error(),
            "The on-device AI engine is not installed. Use Set up on-device AI to download it (~90 MB) — the model "
            "weights are already present.");
  // The value after LLAMA_SERVER_BIN is empty because the fixture's environment does not set it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quorval] llama-server not found (model_dir=" + models.string() + ", LLAMA_SERVER_BIN=)\n");
  local_ai::test::touch(models / "llama-runtime/llama-server");

  // Already answering: true, nothing started.
  EXPECT_TRUE(start_inference_server(server_slots(*state)).has_value());
  EXPECT_EQ(launches(), 0u);

  health_after(2, 2s);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(start_inference_server(server_slots(*state)).has_value());
  std::string out = testing::internal::GetCapturedStdout();
  // Drops everything up to the first newline. If there is none, find gives npos, and adding 1
  // wraps to 0, so nothing is erased and the comparison below fails with the full text.
  out.erase(0, out.find('\n') + 1);  // the launch routine's own line
  EXPECT_EQ(out, "[quorval] Inference server started on port " + port_text() +
                     "\n[quorval] Waiting for inference server to become ready...\n[quorval] Inference server is "
                     "ready\n");
  EXPECT_TRUE(ai_clients::models_loaded(state->models_loaded));
  ASSERT_EQ(launches(1u), 1u);  // before the child is stopped, or its line may never be written

  // A server that never answers: sixty polls, then true with the loading line.
  stop_all_sidecars(*state);
  // The fixture has already counted 2 waits of two seconds, far from 1000, so the server stays
  // silent for all the polls.
  health_after(1000, 2s);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(start_inference_server(server_slots(*state)).has_value());
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ends_with("[quorval] Inference server started but not yet responding (will keep loading)\n")) << out;
  // The 2 waits of the first start and 60 of this one. Running out of polls is still a success
  // here, whereas a chat request in the same position returns an error.
  EXPECT_EQ(waits_of(2s), 62u);
  EXPECT_EQ(launches(2u), 2u);

  // No runtime anywhere: refused before the engine is looked for.
  std::filesystem::remove_all(models / "python-runtime");
  env["PATH"] = (dir.path() / "empty").string();
  // The model files are still in place, so the first check passes and the refusal comes from the
  // missing runtime.
  auto bare = make_state(stand_in.port(), stand_in.port());
  EXPECT_EQ(start_inference_server(server_slots(*bare)).error(),
            "The on-device AI runtime is not installed. Use Set up on-device AI to download it.");
}

}  // namespace
}  // namespace zelvane::desktop
