#pragma once
// Descriptions of images from the local inference server.
//
//   analyze  async (state) {"payload": AnalyzePayload} ->
//            {"descriptions": [{"index": N, "text": TEXT}...]}
//
// AnalyzePayload: images (list of text, passed on unread), prompt (text),
// max_tokens (an integer from 0 to 4294967295, or null/absent); the array form
// holds all three. POST /analyze (limit 120 s; the server is never started or
// probed), body {"images", "prompt", "max_tokens" (null when none)} in this
// order. The reply: {"descriptions": [Description...]}, each Description
// {"index": an integer from 0 to 4294967295, "text"} or [index, text].
//
// A reply of any status is read as the result (a server's 4xx or 5xx may carry
// descriptions), except a 3xx (no redirect is followed, so it is no answer of
// the server's) and a 401 (an answer for someone else), which are never a result.
//   no reply status        "Failed to reach inference server: " + client text
//   the body broken off    the client's text
//   a 3xx, a 401, or a body that does not read   "error decoding response body"
//
// Any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::ai_clients {

struct AnalyzePayload {
  std::vector<std::string> images{};
  std::string prompt{};
  std::optional<std::uint32_t> max_tokens{};
};

// The argument's description (also the request body's).
extern const project_model::RecordDesc<AnalyzePayload> kAnalyzePayloadDesc;

struct ImageDescription {
  std::uint32_t index = 0;
  std::string text{};
};

struct AnalyzeResponse {
  std::vector<ImageDescription> descriptions{};
};

[[nodiscard]] std::expected<AnalyzeResponse, std::string> request_image_analysis(
    const LocalServers& servers, const AnalyzePayload& payload, std::chrono::milliseconds limit = kAnalyzeLimit);

// The command's answer {"descriptions": [{"index","text"}...]}.
void append_analyze_response_json(std::string& out, const AnalyzeResponse& response);

}  // namespace zelvane::ai_clients
