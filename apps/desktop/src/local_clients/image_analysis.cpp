/*
 * Sends images and a prompt to the inference server's /analyze and returns the descriptions it
 * answers with. The command decodes the payload, request_image_analysis does the exchange and
 * decodes the reply, and the same codec writes the result back out. The reply is judged mostly by
 * its body: apart from a few statuses that are refused outright, whatever decodes as a response is
 * taken as one.
 */
#include "zelvane/desktop/local_clients/image_analysis.h"

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using desktop::local_clients::AnalyzePayload;
using desktop::local_clients::AnalyzeResponse;
using desktop::local_clients::ImageDescription;

// Used to decode the command's argument and to write the request body, so these keys are shared by
// the window and the server. Only max_tokens may be left out.
constexpr Field<AnalyzePayload> kAnalyzePayloadFields[] = {
    field<&AnalyzePayload::images>("images", Presence::Required),
    field<&AnalyzePayload::prompt>("prompt", Presence::Required),
    field<&AnalyzePayload::max_tokens>("max_tokens", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<AnalyzePayload> kAnalyzePayloadDesc{
    "AnalyzePayload", kAnalyzePayloadFields, {}, ArrayForm::EveryField};

constexpr Field<ImageDescription> kImageDescriptionFields[] = {
    field<&ImageDescription::index>("index", Presence::Required),
    field<&ImageDescription::text>("text", Presence::Required),
};
// The record is named "Description" here, which differs from the C++ type's name.
constexpr RecordDesc<ImageDescription> kImageDescriptionDesc{"Description", kImageDescriptionFields};

constexpr Field<AnalyzeResponse> kAnalyzeResponseFields[] = {
    field<&AnalyzeResponse::descriptions>("descriptions", Presence::Required),
};
constexpr RecordDesc<AnalyzeResponse> kAnalyzeResponseDesc{"AnalyzeResponse", kAnalyzeResponseFields};
}  // namespace
template <>
struct Codec<ImageDescription> : net::ReplyRecordCodec<ImageDescription, kImageDescriptionDesc> {};
template <>
struct Codec<AnalyzeResponse> : net::ReplyRecordCodec<AnalyzeResponse, kAnalyzeResponseDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {

// Makes a single exchange and does not start a server itself. A failed exchange gets a prefix, a
// body that cannot be read keeps its own error, and a reply that does not decode gets the fixed
// decoding text.
std::expected<AnalyzeResponse, std::string> request_image_analysis(AppState& state, const AnalyzePayload& payload,
                                                                   std::chrono::milliseconds limit) {
  std::string body;
  project_model::write_record_text(project_model::kAnalyzePayloadDesc, payload, body,
                                   project_model::KeyOrder::Declaration);
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.inference_port,
                                  .path = "/analyze",
                                  .body = std::move(body),
                                  .limit = limit});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // Worked out before whole_body takes the reply. A 302 or a 401 is refused whatever its body
  // holds; a 404 or a 500 is not refused here, and ends as a decoding error when its body does not
  // read as an AnalyzeResponse.
  const bool never_a_result = (reply->status >= 300 && reply->status <= 399) || reply->status == 401;
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  // Comes after the body is read, so a broken transfer is reported as such even when the status
  // would have been refused anyway.
  if (never_a_result) return std::unexpected(std::string(net::kDecodingErrorText));
  auto result = net::read_reply<AnalyzeResponse>(*text);
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

// The reply is decoded and written anew, not passed through as raw text, so the answer has the
// shape of the field tables above.
CommandAnswer analyze(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload =
      context.record_arg<AnalyzePayload, ArgsRecordCodec<AnalyzePayload, project_model::kAnalyzePayloadDesc>>(
          "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto result = request_image_analysis(**state, *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  project_model::Codec<AnalyzeResponse>::write_text(*result, out);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
