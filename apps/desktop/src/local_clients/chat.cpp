/*
 * Carries one chat turn to the inference server on the loopback port and brings back the text of
 * its answer. The command decodes the payload, chat_with_inference_server makes sure a server is
 * up, and send_chat_turn posts the turn to /chat and reads the reply. The payload's field table
 * serves both the command's argument and the request body, so changing a key there changes both
 * sides at once. Failures travel as plain text up to the command, which turns them into
 * rejections.
 */
#include "zelvane/desktop/local_clients/chat.h"

#include <fmt/format.h>

#include "console.h"
#include "zelvane/desktop/local_clients/inference_start.h"
#include "zelvane/desktop/local_clients/server_health.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::desktop::local_clients {
namespace {
// Used in both directions: decoded from the server's reply and written again as the command's
// answer. It is declared ahead of the codec section because the field table there needs the
// complete type.
struct ChatResponse {
  std::string response{};
};
}  // namespace
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using desktop::local_clients::ChatMessage;
using desktop::local_clients::ChatPayload;
using desktop::local_clients::ChatResponse;

constexpr Field<ChatMessage> kChatMessageFields[] = {
    field<&ChatMessage::role>("role", Presence::Required),
    field<&ChatMessage::content>("content", Presence::Required),
};
constexpr RecordDesc<ChatMessage> kChatMessageDesc{"Message", kChatMessageFields, {}, ArrayForm::EveryField};

// The order of the entries matters: chat_request_text writes the keys in declaration order, so the
// body runs message, history, context.
constexpr Field<ChatPayload> kChatPayloadFields[] = {
    field<&ChatPayload::message>("message", Presence::Required),
    field<&ChatPayload::history>("history", Presence::Required),
    field<&ChatPayload::context>("context", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<ChatPayload> kChatPayloadDesc{"ChatPayload", kChatPayloadFields, {}, ArrayForm::EveryField};

constexpr Field<ChatResponse> kChatResponseFields[] = {
    field<&ChatResponse::response>("response", Presence::Required),
};
constexpr RecordDesc<ChatResponse> kChatResponseDesc{"ChatResponse", kChatResponseFields};
}  // namespace
ZELVANE_RECORD_CODEC(ChatMessage, kChatMessageDesc)
template <>
struct Codec<ChatResponse> : net::ReplyRecordCodec<ChatResponse, kChatResponseDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {

std::string chat_request_text(const ChatPayload& payload) {
  std::string body;
  project_model::write_record_text(project_model::kChatPayloadDesc, payload, body,
                                   project_model::KeyOrder::Declaration);
  return body;
}

// Keeps the stages of failure apart in the error text: server not reached, a status that is not a
// success, and a body that cannot be read or decoded.
std::expected<std::string, std::string> send_chat_turn(AppState& state, const ChatPayload& payload,
                                                       std::chrono::milliseconds limit) {
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.inference_port,
                                  .path = "/chat",
                                  .body = chat_request_text(payload),
                                  .limit = limit});
  if (!reply)
    return std::unexpected(
        fmt::format("Failed to reach inference server on port {}: {}", state.inference_port, reply.error()));
  // Has to come before whole_body, which is given the reply by move, while failed_status_message
  // still needs it intact.
  if (!reply->success()) return std::unexpected(failed_status_message("Inference server error", *reply));
  auto body = whole_body(std::move(*reply));
  if (!body) return std::unexpected("Failed to parse inference response: " + body.error());
  auto answer = net::read_reply<ChatResponse>(*body);
  if (!answer) return std::unexpected("Failed to parse inference response: " + answer.error());
  return std::move(answer->response);
}

}  // namespace

// Starts the server only when the health probe fails, so a running one is used as it is. The turn
// is sent once: a failure after the probe is printed and returned, with no restart and no second
// try.
std::expected<std::string, std::string> chat_with_inference_server(AppState& state, const ChatPayload& payload,
                                                                   std::chrono::milliseconds limit) {
  if (!probe_health(state.inference_port)) {
    // When the start fails, its error is returned at once and the turn is not sent; the print
    // below covers only errors of the turn itself.
    if (auto started = auto_start_inference_server(state, false); !started) {
      return std::unexpected(std::move(started).error());
    }
  }
  auto answer = send_chat_turn(state, payload, limit);
  if (!answer) print_error("[quorval] " + answer.error());
  return answer;
}

// Gives no time limit, so the default from the declaration of chat_with_inference_server applies.
CommandAnswer chat(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload =
      context.record_arg<ChatPayload, ArgsRecordCodec<ChatPayload, project_model::kChatPayloadDesc>>("payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto answer = chat_with_inference_server(**state, *payload);
  if (!answer) return CommandAnswer::rejected(std::move(answer).error());
  std::string out;
  // The answer is an object, not a bare string: a reply of "Hi" goes out as a record with "Hi"
  // under the key response.
  project_model::Codec<ChatResponse>::write_text({std::move(*answer)}, out);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
