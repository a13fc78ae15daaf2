#pragma once
// One chat turn of the assistant on the local inference server.
//
//   chat  async (state) {"payload": ChatPayload} -> {"response": TEXT}
//
// ChatPayload, an object or an array of all three in this order:
//   message (text), history (list of {role, content}, either form; may be
//   empty), context (any JSON value; absent and null both mean none)
// POST /chat body, members in this order: {"message", "history": [{"role",
// "content"}...], "context": the value or null}, limit 60 s.
//
// Before the turn, GET /health; anything but 2xx starts the server
// (LocalServers::start_inference, without the diagnostic line) and waits
// for it. A server that answered is used unchanged.
//
// Messages of the request, each also printed on standard error behind "[quorval] ":
//   no reply status        "Failed to reach inference server on port N: " + client text
//   a status outside 2xx   "Inference server error (HTTP 500 Internal Server Error): " + body text
//   a 2xx body broken off, or not {"response": text}
//                          "Failed to parse inference response: " + the reading error
//
// Any thread; the start and the waits block it.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::ai_clients {

struct ChatMessage {
  std::string role{};
  std::string content{};
};

struct ChatPayload {
  std::string message{};
  std::vector<ChatMessage> history{};
  std::optional<project_model::JsonBox> context{};
};

// The argument's description (also the request body's).
extern const project_model::RecordDesc<ChatPayload> kChatPayloadDesc;

// The reply text of the turn.
[[nodiscard]] std::expected<std::string, std::string> chat_with_inference_server(
    const LocalServers& servers, const ChatPayload& payload, std::chrono::milliseconds limit = kChatLimit);

// The command's answer {"response": TEXT}.
void append_chat_answer_json(std::string& out, std::string response);

}  // namespace zelvane::ai_clients
