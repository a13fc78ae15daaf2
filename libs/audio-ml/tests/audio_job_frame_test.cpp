/*
 * Checks run_audio_job against a real registry and event emitter, with only the pool replaced.
 * NullHost runs the work at once on the calling thread and records events, so the tests can
 * compare their order and exact text afterwards. The first test follows a successful job; the
 * second covers the three places where a job can fail.
 */
#include "zelvane/audio_ml/audio_job_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zelvane/audio_ml/audio_jobs.h"
#include "zelvane/jobs/background_jobs.h"

namespace zelvane::audio_ml {
namespace {

// A host whose pool runs the work on the calling thread (or refuses it), and
// whose events are kept in order.
struct NullHost {
  jobs::JobRegistry<> registry{std::string(kAudioJobsPoisoned)};
  jobs::EventEmitter events;
  std::vector<std::pair<std::string, std::string>> seen;
  std::string refusal;  // non-empty: the pool cannot run work

  // The sink keeps a pointer to this object, so a NullHost must not be copied or moved after
  // construction.
  NullHost() {
    events.set_sink([this](std::string_view name, std::string_view payload) { seen.emplace_back(name, payload); });
  }
  AudioJobHost host() {
    // The refusal is read when work is submitted, so a test may set it after construction. A
    // refused function is dropped without being called.
    return {registry, events, [this](std::move_only_function<void()> work) -> std::expected<void, std::string> {
              if (!refusal.empty()) return std::unexpected(refusal);
              work();
              return {};
            }};
  }
};

TEST(AudioJobFrame, TheJobIsRegisteredWhileItRunsAndEndsWithOneEvent) {
  NullHost h;
  std::vector<std::string> ids_while_running;
  const AudioJobWork work = [&](const std::string& job_id, const std::atomic<bool>& cancel) {
    // The ids are copied from inside the work, the only time the job can be seen in the registry.
    ids_while_running = h.registry.ids();
    EXPECT_FALSE(cancel.load());
    // Cancelling by id flips the flag the work was given. The work still returns success, so the
    // job ends with a done event: the flag alone does not make a job fail.
    EXPECT_EQ(h.registry.cancel(job_id), true);  // the flag the work polls
    EXPECT_TRUE(cancel.load());
    return std::expected<void, std::string>{};
  };
  ASSERT_TRUE(run_audio_job(h.host(), {"mix", "set_stem_mix", "mix", true}, work,
                            [](AudioJobEvent& done) { done.output_path = "/o.wav"; }));
  ASSERT_EQ(ids_while_running.size(), 1u);
  EXPECT_TRUE(ids_while_running[0].starts_with("mix-"));
  EXPECT_TRUE(h.registry.ids().empty());
  // The part of the id after "mix-" is not known beforehand, so the expected event texts are built
  // around the captured id.
  const std::string& id = ids_while_running[0];
  ASSERT_EQ(h.seen.size(), 2u);
  EXPECT_EQ(h.seen[0].first, kAudioProgressEvent);
  EXPECT_EQ(h.seen[0].second, R"({"jobId":")" + id + R"(","kind":"set_stem_mix","progress":0.0})");
  EXPECT_EQ(h.seen[1].first, kAudioDoneEvent);
  // There is no progress key here, because 0.0 was set on a copy of the event made for the start.
  EXPECT_EQ(h.seen[1].second, R"({"jobId":")" + id + R"(","kind":"set_stem_mix","outputPath":"/o.wav"})");
}

TEST(AudioJobFrame, FailuresOfTheWorkThePoolAndTheRegistry) {
  const AudioJobWork failing = [](const std::string&, const std::atomic<bool>&) {
    return std::expected<void, std::string>(std::unexpected("cancelled"));
  };
  // describe_done fills in a success, so a call on any failing path fails the test.
  const auto nothing = [](AudioJobEvent&) { ADD_FAILURE() << "no done event"; };

  NullHost failed;
  // The frame leaves out announce_start, and the error event is the only one seen.
  EXPECT_EQ(run_audio_job(failed.host(), {"vc", "apply_voice_changer", "voice changer"}, failing, nothing).error(),
            "cancelled");
  ASSERT_EQ(failed.seen.size(), 1u);
  EXPECT_EQ(failed.seen[0].first, kAudioErrorEvent);
  EXPECT_TRUE(failed.seen[0].second.ends_with(R"(","kind":"apply_voice_changer","error":"cancelled"})"));
  EXPECT_TRUE(failed.registry.ids().empty());

  NullHost refused;
  refused.refusal = "no threads";
  // The frame's task word "stem" opens the message. A refusal reaches the caller as the return
  // value only, and the job is still unregistered.
  EXPECT_EQ(run_audio_job(refused.host(), {"stems", kSeparationKind, "stem"}, failing, nothing).error(),
            "stem task panicked: no threads");
  EXPECT_TRUE(refused.seen.empty());
  EXPECT_TRUE(refused.registry.ids().empty());

  NullHost poisoned;
  // With a poisoned registry, registration fails first. Even though announce_start is true,
  // neither the start event nor the work may follow.
  poisoned.registry.lock().value().poison();
  const AudioJobWork never = [](const std::string&, const std::atomic<bool>&) {
    ADD_FAILURE() << "the work ran";
    return std::expected<void, std::string>{};
  };
  EXPECT_EQ(run_audio_job(poisoned.host(), {"mix", "set_stem_mix", "mix", true}, never, nothing).error(),
            "audio_ml jobs poisoned");
  EXPECT_TRUE(poisoned.seen.empty());
}

}  // namespace
}  // namespace zelvane::audio_ml
