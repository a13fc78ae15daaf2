#pragma once
// Voice cloning on the backend (vocabulary and texts: backend.h).
//
//   POST BASE/api/generation/voice/clone
//   Content-Type: application/json
//   {"consent":true,"init_audio_url":"https://...","title":"Cloned Voice"}
//
// The reply, read after the shared steps of backend.h:
//   "success" false                         "Voice clone failed"
//   no "data"                               "Voice clone response missing data"
//   "data"."voice_id" missing or not text   "Voice clone response missing voice_id"
// Any other "success" (true, absent, another kind) goes on. The title is the
// reply's "data"."title" when it is text, else the one sent. A key given twice
// counts with its last value.

#include <chrono>
#include <expected>
#include <string>

#include "zelvane/cloud_services/backend.h"

namespace zelvane::cloud_services {

struct VoiceCloneRequest {
  std::string sample_url{};
  std::string title{};
  bool consent = true;
  std::chrono::milliseconds limit = std::chrono::seconds(120);
};

struct ClonedVoice {
  std::string voice_id;
  std::string title{};
};

[[nodiscard]] std::expected<ClonedVoice, std::string> clone_voice(const BackendAccess& access,
                                                                  const VoiceCloneRequest& request);

}  // namespace zelvane::cloud_services
