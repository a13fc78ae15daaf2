/*
 * Asks the inference server for the embeddings of a list of texts. The command decodes the
 * payload, request_embeddings posts it to /embed and decodes the reply, and the result is written
 * out again as the command's answer. The same field tables serve both ends, so the key names of
 * the command and of the server stay equal. No server is started from here: when the exchange
 * fails, the caller gets an error.
 */
#include "zelvane/desktop/local_clients/embeddings.h"

#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using desktop::local_clients::EmbedPayload;
using desktop::local_clients::EmbedResult;

// The texts must be present, while prefix is marked Defaulted, so a caller may leave it out.
constexpr Field<EmbedPayload> kEmbedPayloadFields[] = {
    field<&EmbedPayload::texts>("texts", Presence::Required),
    field<&EmbedPayload::prefix>("prefix", Presence::Defaulted),
};
constexpr RecordDesc<EmbedPayload> kEmbedPayloadDesc{"EmbedPayload", kEmbedPayloadFields};

constexpr Field<EmbedResult> kEmbedResultFields[] = {
    field<&EmbedResult::embeddings>("embeddings", Presence::Required),
    field<&EmbedResult::dim>("dim", Presence::Required),
};
constexpr RecordDesc<EmbedResult> kEmbedResultDesc{"EmbedResult", kEmbedResultFields};
}  // namespace
// Gives the result one codec for reading the server's reply and for writing the command's answer.
template <>
struct Codec<EmbedResult> : net::ReplyRecordCodec<EmbedResult, kEmbedResultDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {
// Room in a reply for one text's vector written out in JSON.
constexpr std::uint64_t kReplyBytesPerText = std::uint64_t{64} << 10;
}  // namespace

std::expected<EmbedResult, std::string> read_embed_result(std::string_view body) {
  return net::read_reply<EmbedResult>(body);
}

void append_embed_result_json(std::string& out, const EmbedResult& result) {
  project_model::Codec<EmbedResult>::write_text(result, out);
}

// Makes one exchange and turns each stage's failure into text: exchange, status, body, decoding.
std::expected<EmbedResult, std::string> request_embeddings(AppState& state, const EmbedPayload& payload,
                                                           std::chrono::milliseconds limit) {
  std::string body;
  project_model::write_record_text(project_model::kEmbedPayloadDesc, payload, body,
                                   project_model::KeyOrder::Declaration);
  // The reply grows with the number of texts, so its limit does too: each text adds 64 << 10 =
  // 65,536 bytes to kJsonReplyBytes. For 100 texts that is 6,553,600 bytes more; with a fixed
  // limit, a large batch could be cut off although the server answered correctly.
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.inference_port,
                                  .path = "/embed",
                                  .body = std::move(body),
                                  .limit = limit,
                                  .body_limit = kJsonReplyBytes + payload.texts.size() * kReplyBytesPerText});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // Checked while the reply is still whole, because the next step moves it away.
  if (!reply->success()) return std::unexpected(failed_status_message("Embedding failed", *reply));
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto result = read_embed_result(*text);
  // The decoder's own message is dropped for a fixed text, so callers see the same words whatever
  // was wrong in the body.
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

// A bad payload is rejected before the server is contacted.
CommandAnswer embed(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload =
      context.record_arg<EmbedPayload, ArgsRecordCodec<EmbedPayload, project_model::kEmbedPayloadDesc>>("payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto result = request_embeddings(**state, *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  append_embed_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
