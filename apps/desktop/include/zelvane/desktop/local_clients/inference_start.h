#pragma once
// Starting the inference server for a request that found it silent (chat,
// transcription, start_inference_server), on the runtime's launch routine.
//
// start_inference_in_slot holds the inference slot's lock only across ending
// an old child and launching the new one:
//   a child still running that started less than 120 s ago
//                      kept: another request started it and it is loading;
//                      nothing is printed and the caller only waits (joined)
//   any other child    (one that has ended, or an older one) killed, waited
//                      for and dropped
//   then               spawn_inference_server; its message after "Failed to
//                      start inference server: " (the slot left empty), else
//                      the child goes into the slot and `started_line` + "\n"
//                      is printed on standard output (started)
//
// wait_for_inference_server: at most 60 attempts, each a wait of 2 s through
// AppState::machine.sleep and then GET /health; on the first 2xx the ready
// flag is set and the answer is true. The waits hold no lock.
//
// Any thread; the launch and the waits block it.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace zelvane::desktop {
struct AppState;
}

namespace zelvane::desktop::local_clients {

inline constexpr std::chrono::seconds kYoungChildAge{120};
inline constexpr int kInferenceWaitAttempts = 60;
inline constexpr std::chrono::seconds kInferenceWaitStep{2};

enum class InferenceStart { started, joined };

[[nodiscard]] std::expected<InferenceStart, std::string> start_inference_in_slot(AppState& state,
                                                                                 std::string_view started_line);
[[nodiscard]] bool wait_for_inference_server(AppState& state);

// What chat and transcription do before their request when GET /health does
// not answer 2xx: the base models present (else "On-device AI models are not
// installed yet.", with log_base_models_missing's line first when
// `log_missing`), then start_inference_in_slot with "[quorval] Auto-started
// inference server on port N" and wait_for_inference_server ("Inference server
// is starting up but not ready yet. Please try again in a moment." when it
// gives up; the child stays).
[[nodiscard]] std::expected<void, std::string> auto_start_inference_server(AppState& state, bool log_missing);

}  // namespace zelvane::desktop::local_clients
