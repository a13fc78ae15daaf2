#pragma once
// Starting the runtime's two servers for the clients, and their status.
// ServerSlots is what these calls take of the host: the runtime's record, the
// slots that hold the started children and the ready flag. It refers to the
// host's slots and flag, which must outlive it.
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
// the runtime's Machine::sleep and then GET /health; on the first 2xx the
// ready flag is set and the answer is true. The waits hold no lock.
//
// auto_start_inference_server, what chat and transcription do before their
// request when GET /health does not answer 2xx: the base models present (else
// "On-device AI models are not installed yet.", with log_base_models_missing's
// line first when `log_missing`), then start_inference_in_slot with
// "[quorval] Auto-started inference server on port N" and
// wait_for_inference_server ("Inference server is starting up but not ready
// yet. Please try again in a moment." when it gives up; the child stays).
//
// start_media_in_slot starts the media server unless the slot holds a child
// that still runs ("[quorval] Media server started on demand (port N)"); the
// launch's message unchanged.
//
// start_inference_server, in this order, stopping at the first message:
//   base models missing   log_base_models_missing, "On-device AI models are not
//                         installed yet. Use Set up on-device AI to download them (~4 GB)."
//   no Python runtime     "The on-device AI runtime is not installed. Use Set up
//                         on-device AI to download it."
//   no llama-server       "[quorval] llama-server not found (model_dir=M,
//                         LLAMA_SERVER_BIN=V)" on standard error, and "The on-device AI
//                         engine is not installed. Use Set up on-device AI to download
//                         it (~90 MB) — the model weights are already present."
//   /health answers 2xx   done; nothing is started
//   otherwise             start_inference_in_slot with "[quorval] Inference server
//                         started on port N", "[quorval] Waiting for inference server
//                         to become ready...", then wait_for_inference_server:
//                         "[quorval] Inference server is ready", or after the last
//                         attempt "[quorval] Inference server started but not yet
//                         responding (will keep loading)"; done either way.
//
// server_status_json: {"running","ready","port","media_port",
// "models_installed","adapters_installed","text_model_cached","model_dir",
// "text_model_loaded"}; it sets the ready flag when the health reply says
// text_model_loaded; "ready" is that or the flag.
//
// Any thread; the launch and the waits block it.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/local_ai/runtime.h"
#include "zelvane/local_ai/sidecar_slot.h"

namespace zelvane::ai_clients {

inline constexpr std::chrono::seconds kYoungChildAge{120};
inline constexpr int kInferenceWaitAttempts = 60;
inline constexpr std::chrono::seconds kInferenceWaitStep{2};

struct ServerSlots {
  local_ai::Runtime runtime;
  local_ai::SidecarSlot* inference = nullptr;           // never null
  local_ai::SidecarSlot* media = nullptr;               // never null
  base::PoisonableLock<bool>* models_loaded = nullptr;  // never null
};

enum class InferenceStart { started, joined };

[[nodiscard]] std::expected<InferenceStart, std::string> start_inference_in_slot(const ServerSlots& slots,
                                                                                 std::string_view started_line);
[[nodiscard]] bool wait_for_inference_server(const ServerSlots& slots);
[[nodiscard]] std::expected<void, std::string> auto_start_inference_server(const ServerSlots& slots, bool log_missing);
[[nodiscard]] std::expected<void, std::string> start_media_in_slot(const ServerSlots& slots);
[[nodiscard]] std::expected<void, std::string> start_inference_server(const ServerSlots& slots);
[[nodiscard]] std::string server_status_json(const ServerSlots& slots);

}  // namespace zelvane::ai_clients
