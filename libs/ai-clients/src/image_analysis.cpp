/*
 * Sends images and a prompt to the local inference server's /analyze and decodes the descriptions
 * it returns. request_image_analysis writes the payload in the order of its field table, posts it,
 * and reports three kinds of failure apart: no exchange, an incomplete body, and a reply that is
 * no usable result. append_analyze_response_json writes a response back out through the same codec
 * that describes the reply.
 */
#include "zelvane/ai_clients/image_analysis.h"

#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::AnalyzePayload;
using ai_clients::AnalyzeResponse;
using ai_clients::ImageDescription;

constexpr Field<AnalyzePayload> kAnalyzePayloadFields[] = {
    field<&AnalyzePayload::images>("images", Presence::Required),
    field<&AnalyzePayload::prompt>("prompt", Presence::Required),
    field<&AnalyzePayload::max_tokens>("max_tokens", Presence::OptionalWrittenNull),
};

constexpr Field<ImageDescription> kImageDescriptionFields[] = {
    field<&ImageDescription::index>("index", Presence::Required),
    field<&ImageDescription::text>("text", Presence::Required),
};
constexpr RecordDesc<ImageDescription> kImageDescriptionDesc{"Description", kImageDescriptionFields};

constexpr Field<AnalyzeResponse> kAnalyzeResponseFields[] = {
    field<&AnalyzeResponse::descriptions>("descriptions", Presence::Required),
};
constexpr RecordDesc<AnalyzeResponse> kAnalyzeResponseDesc{"AnalyzeResponse", kAnalyzeResponseFields};
}  // namespace
ZELVANE_REPLY_CODEC(ImageDescription, kImageDescriptionDesc)
ZELVANE_REPLY_CODEC(AnalyzeResponse, kAnalyzeResponseDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

constexpr project_model::RecordDesc<AnalyzePayload> kAnalyzePayloadDesc{
    "AnalyzePayload", project_model::kAnalyzePayloadFields, {}, project_model::ArrayForm::EveryField};

std::expected<AnalyzeResponse, std::string> request_image_analysis(const LocalServers& servers,
                                                                   const AnalyzePayload& payload,
                                                                   std::chrono::milliseconds limit) {
  std::string body;
  project_model::write_record_text(kAnalyzePayloadDesc, payload, body, project_model::KeyOrder::Declaration);
  // No body_limit is given, so the default of LoopbackRequest applies, unlike the embedding
  // request, which sizes its own.
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.inference_port,
                                  .path = "/analyze",
                                  .body = std::move(body),
                                  .limit = limit});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // Worked out now because whole_body takes the reply over on the next line. A 302 or a 401 is
  // refused even if its body would decode; other statuses, 500 among them, are judged by whether
  // the body decodes as an AnalyzeResponse.
  const bool never_a_result = (reply->status >= 300 && reply->status <= 399) || reply->status == 401;
  auto text = whole_body(std::move(*reply));
  // An incomplete body is reported ahead of the status, so a 401 that was cut short gives the read
  // error and not the decoding text.
  if (!text) return std::unexpected(std::move(text).error());
  if (never_a_result) return std::unexpected(std::string(net::kDecodingErrorText));
  auto result = net::read_reply<AnalyzeResponse>(*text);
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

void append_analyze_response_json(std::string& out, const AnalyzeResponse& response) {
  project_model::Codec<AnalyzeResponse>::write_text(response, out);
}

}  // namespace zelvane::ai_clients
