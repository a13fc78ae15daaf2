/*
 * Sends one chat turn to the local inference server and hands back the text of its answer. The
 * field tables describe the JSON records, and the codecs built from them serve both directions:
 * the payload is written from its table, and the reply is read through one. A turn first makes
 * sure the server answers its health check, starting it if needed, then posts the body and reduces
 * each failure to a single message.
 */
#include "zelvane/ai_clients/chat.h"

#include <fmt/format.h>

#include "zelvane/ai_clients/console_lines.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::ai_clients {
namespace {
struct ChatResponse {
  std::string response{};
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::ChatMessage;
using ai_clients::ChatPayload;
using ai_clients::ChatResponse;

constexpr Field<ChatMessage> kChatMessageFields[] = {
    field<&ChatMessage::role>("role", Presence::Required),
    field<&ChatMessage::content>("content", Presence::Required),
};
constexpr RecordDesc<ChatMessage> kChatMessageDesc{"Message", kChatMessageFields, {}, ArrayForm::EveryField};

constexpr Field<ChatPayload> kChatPayloadFields[] = {
    field<&ChatPayload::message>("message", Presence::Required),
    field<&ChatPayload::history>("history", Presence::Required),
    field<&ChatPayload::context>("context", Presence::OptionalWrittenNull),
};

constexpr Field<ChatResponse> kChatResponseFields[] = {
    field<&ChatResponse::response>("response", Presence::Required),
};
constexpr RecordDesc<ChatResponse> kChatResponseDesc{"ChatResponse", kChatResponseFields};
}  // namespace
ZELVANE_RECORD_CODEC(ChatMessage, kChatMessageDesc)
ZELVANE_REPLY_CODEC(ChatResponse, kChatResponseDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

constexpr project_model::RecordDesc<ChatPayload> kChatPayloadDesc{
    "ChatPayload", project_model::kChatPayloadFields, {}, project_model::ArrayForm::EveryField};

namespace {

std::string chat_request_text(const ChatPayload& payload) {
  std::string body;
  // Keys go out in the order of kChatPayloadFields (message, history, context), so reordering that
  // table changes the request body.
  project_model::write_record_text(kChatPayloadDesc, payload, body, project_model::KeyOrder::Declaration);
  return body;
}

std::expected<std::string, std::string> send_chat_turn(const LocalServers& servers, const ChatPayload& payload,
                                                       std::chrono::milliseconds limit) {
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.inference_port,
                                  .path = "/chat",
                                  .body = chat_request_text(payload),
                                  .limit = limit});
  if (!reply)
    return std::unexpected(
        fmt::format("Failed to reach inference server on port {}: {}", servers.inference_port, reply.error()));
  // The status is checked before the body is parsed, so an error reply is reported by its status
  // and never read as a ChatResponse.
  if (!reply->success()) return std::unexpected(failed_status_message("Inference server error", *reply));
  // The reply is moved from here, so nothing below may use it; a body that broke off and one that
  // does not read share the same message prefix.
  auto body = whole_body(std::move(*reply));
  if (!body) return std::unexpected("Failed to parse inference response: " + body.error());
  auto answer = net::read_reply<ChatResponse>(*body);
  if (!answer) return std::unexpected("Failed to parse inference response: " + answer.error());
  return std::move(answer->response);
}

}  // namespace

std::expected<std::string, std::string> chat_with_inference_server(const LocalServers& servers,
                                                                   const ChatPayload& payload,
                                                                   std::chrono::milliseconds limit) {
  // A failed start returns at once with the starter's own message, unprinted; only a failure of
  // the turn itself is logged below. The limit covers the chat exchange alone, not this probe or
  // the start.
  if (!probe_health(servers.inference_port)) {
    if (auto started = servers.start_inference(false); !started) {
      return std::unexpected(std::move(started).error());
    }
  }
  auto answer = send_chat_turn(servers, payload, limit);
  if (!answer) print_error("[quorval] " + answer.error());
  return answer;
}

// Reuses the reply's record, so the answer is written under the same "response" key that the
// server's reply is read from.
void append_chat_answer_json(std::string& out, std::string response) {
  project_model::Codec<ChatResponse>::write_text({std::move(response)}, out);
}

}  // namespace zelvane::ai_clients
