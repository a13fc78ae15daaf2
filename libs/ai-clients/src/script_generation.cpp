/*
 * Posts a script request to the inference server and decodes the generated script from its reply.
 * The payload is written from a description with sorted keys, while the result has a codec used
 * both to read the reply and to write JSON for the caller. Each failure, from connection to status
 * to body to decoding, returns at once with its own text.
 */
#include "zelvane/ai_clients/script_generation.h"

#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::GenerateScriptPayload;
using ai_clients::GenerateScriptResult;

// One description for the argument and the request body, whose keys go out in byte order.
constexpr Field<GenerateScriptPayload> kScriptPayloadFields[] = {
    field<&GenerateScriptPayload::topic>("topic", Presence::Required),
    field<&GenerateScriptPayload::tone>("tone", Presence::Required),
    field<&GenerateScriptPayload::duration>("duration", Presence::Required),
    field<&GenerateScriptPayload::revision>("revision", Presence::Optional),
    field<&GenerateScriptPayload::previous_script>("previousScript", Presence::Optional),
};
// Declared as topic, tone, duration, revision, previousScript; in byte order they become duration,
// previousScript, revision, tone, topic.
constexpr auto kScriptPayloadOrder = key_order(kScriptPayloadFields);

// A reply may lack source, and the result is then written with a null there, so its reader still
// finds the key.
constexpr Field<GenerateScriptResult> kScriptResultFields[] = {
    field<&GenerateScriptResult::script>("script", Presence::Required),
    field<&GenerateScriptResult::source>("source", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<GenerateScriptResult> kScriptResultDesc{"GenerateScriptResult", kScriptResultFields};

}  // namespace
ZELVANE_REPLY_CODEC(GenerateScriptResult, kScriptResultDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

constexpr project_model::RecordDesc<GenerateScriptPayload> kScriptPayloadDesc{
    "GenerateScriptPayload", project_model::kScriptPayloadFields, project_model::kScriptPayloadOrder,
    project_model::ArrayForm::EveryField};

// Neither starts nor probes the server: if none is listening, the caller gets the "Failed to
// reach" error.
std::expected<GenerateScriptResult, std::string> request_script_generation(const LocalServers& servers,
                                                                           const GenerateScriptPayload& payload,
                                                                           std::chrono::milliseconds limit) {
  std::string body;
  project_model::write_record_text(kScriptPayloadDesc, payload, body);
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.inference_port,
                                  .path = "/generate-script",
                                  .body = std::move(body),
                                  .limit = limit});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // Needs the reply intact, so it comes before whole_body, which is handed the reply by move.
  if (!reply->success()) return std::unexpected(failed_status_message("Script generation failed", *reply));
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto result = net::read_reply<GenerateScriptResult>(*text);
  // Swaps the decoder's detail for the shared fixed text.
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

void append_script_result_json(std::string& out, const GenerateScriptResult& result) {
  project_model::Codec<GenerateScriptResult>::write_text(result, out);
}

}  // namespace zelvane::ai_clients
