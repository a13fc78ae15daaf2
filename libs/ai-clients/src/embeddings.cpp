/*
 * Asks the local inference server to turn texts into embeddings and decodes its JSON answer.
 * request_embeddings writes the payload through its field table, posts it to /embed, then checks
 * the exchange, the status and that the body arrived whole before read_embed_result parses it.
 * Reading and appending an EmbedResult go through the same record description, so a key changed in
 * its table changes both directions at once.
 */
#include "zelvane/ai_clients/embeddings.h"

#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::EmbedPayload;
using ai_clients::EmbedResult;

constexpr Field<EmbedPayload> kEmbedPayloadFields[] = {
    field<&EmbedPayload::texts>("texts", Presence::Required),
    field<&EmbedPayload::prefix>("prefix", Presence::Defaulted),
};

constexpr Field<EmbedResult> kEmbedResultFields[] = {
    field<&EmbedResult::embeddings>("embeddings", Presence::Required),
    field<&EmbedResult::dim>("dim", Presence::Required),
};
constexpr RecordDesc<EmbedResult> kEmbedResultDesc{"EmbedResult", kEmbedResultFields};
}  // namespace
ZELVANE_REPLY_CODEC(EmbedResult, kEmbedResultDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

constexpr project_model::RecordDesc<EmbedPayload> kEmbedPayloadDesc{"EmbedPayload", project_model::kEmbedPayloadFields};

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

std::expected<EmbedResult, std::string> request_embeddings(const LocalServers& servers, const EmbedPayload& payload,
                                                           std::chrono::milliseconds limit) {
  std::string body;
  project_model::write_record_text(kEmbedPayloadDesc, payload, body, project_model::KeyOrder::Declaration);
  // The reply cap grows with the number of texts: 10 texts add 10 * 65,536 = 655,360 bytes to
  // kJsonReplyBytes, and an empty list adds nothing.
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.inference_port,
                                  .path = "/embed",
                                  .body = std::move(body),
                                  .limit = limit,
                                  .body_limit = kJsonReplyBytes + payload.texts.size() * kReplyBytesPerText});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // This has to run before whole_body, which moves the body out of the reply that the message may
  // quote.
  if (!reply->success()) return std::unexpected(failed_status_message("Embedding failed", *reply));
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto result = read_embed_result(*text);
  // The decoder's own error is dropped for one fixed text; a direct caller of read_embed_result
  // gets the detail.
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

}  // namespace zelvane::ai_clients
