/*
 * Has the inference server transcribe an audio file, first making sure the server is up. The
 * request names the file by path; the reply is decoded into a private record and then moved into
 * the public result, where a missing source gets a default. Segments and words can also be decoded
 * on their own from JSON arrays. Results are written through a description, with their keys in
 * declaration order.
 */
#include "zelvane/ai_clients/transcription.h"

#include "zelvane/ai_clients/server_health.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::ai_clients {
namespace {
// The request body's members.
struct TranscribeBody {
  // Only the path travels, not the audio, so the server must be able to open the file itself.
  std::string audio_path{};
  std::string language{};
  bool word_timestamps = false;
};
// What the server sends, kept apart from TranscriptionResult because source may be missing here
// but is required there.
struct TranscribeServerResponse {
  std::string text{};
  std::vector<TranscribeSegmentJson> segments{};
  std::string language{};
  std::optional<std::string> source{};
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::TranscribeBody;
using ai_clients::TranscribeSegmentJson;
using ai_clients::TranscribeServerResponse;
using ai_clients::TranscribeWordJson;
using ai_clients::TranscriptionResult;

constexpr Field<TranscribeWordJson> kTranscribeWordFields[] = {
    field<&TranscribeWordJson::text>("text", Presence::Required),
    field<&TranscribeWordJson::start>("start", Presence::Required),
    field<&TranscribeWordJson::end>("end", Presence::Required),
};
constexpr RecordDesc<TranscribeWordJson> kTranscribeWordDesc{"TranscribeWordJson", kTranscribeWordFields};

// words is defaulted and stays last, so that both a missing key and a three-element array are
// accepted.
constexpr Field<TranscribeSegmentJson> kTranscribeSegmentFields[] = {
    field<&TranscribeSegmentJson::text>("text", Presence::Required),
    field<&TranscribeSegmentJson::start>("start", Presence::Required),
    field<&TranscribeSegmentJson::end>("end", Presence::Required),
    field<&TranscribeSegmentJson::words>("words", Presence::Defaulted),
};
constexpr RecordDesc<TranscribeSegmentJson> kTranscribeSegmentDesc{"TranscribeSegmentJson", kTranscribeSegmentFields};

constexpr Field<TranscribeServerResponse> kTranscribeReplyFields[] = {
    field<&TranscribeServerResponse::text>("text", Presence::Required),
    field<&TranscribeServerResponse::segments>("segments", Presence::Required),
    field<&TranscribeServerResponse::language>("language", Presence::Required),
    field<&TranscribeServerResponse::source>("source", Presence::Optional),
};
constexpr RecordDesc<TranscribeServerResponse> kTranscribeReplyDesc{"TranscribeServerResponse", kTranscribeReplyFields};

constexpr Field<TranscribeBody> kTranscribeBodyFields[] = {
    field<&TranscribeBody::audio_path>("audio_path", Presence::Required),
    field<&TranscribeBody::language>("language", Presence::Required),
    field<&TranscribeBody::word_timestamps>("word_timestamps", Presence::Required),
};
constexpr RecordDesc<TranscribeBody> kTranscribeBodyDesc{"TranscribeBody", kTranscribeBodyFields};

// Used for writing only, in this order: text, segments, language, source.
constexpr Field<TranscriptionResult> kTranscriptionResultFields[] = {
    field<&TranscriptionResult::text>("text", Presence::Required),
    field<&TranscriptionResult::segments>("segments", Presence::Required),
    field<&TranscriptionResult::language>("language", Presence::Required),
    field<&TranscriptionResult::source>("source", Presence::Required),
};
constexpr RecordDesc<TranscriptionResult> kTranscriptionResultDesc{"TranscriptionResult", kTranscriptionResultFields};
}  // namespace
// Only types read from JSON get a codec; TranscribeBody and TranscriptionResult are written
// straight from their descriptions.
ZELVANE_REPLY_CODEC(TranscribeWordJson, kTranscribeWordDesc)
// A segment array of three elements has no words.
ZELVANE_REPLY_CODEC(TranscribeSegmentJson, kTranscribeSegmentDesc, 3)
ZELVANE_REPLY_CODEC(TranscribeServerResponse, kTranscribeReplyDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

// Expects a bare array of segments, not the whole server reply, and returns the decoder's error
// unchanged.
std::expected<std::vector<TranscribeSegmentJson>, std::string> read_transcribe_segments(std::string_view text) {
  return net::read_reply<std::vector<TranscribeSegmentJson>>(text);
}

std::expected<std::vector<TranscribeWordJson>, std::string> read_transcribe_words(std::string_view text) {
  return net::read_reply<std::vector<TranscribeWordJson>>(text);
}

// May start the server before it sends anything. The limit is passed to the transcription exchange
// alone, so the probe and a start can make the call last longer than it.
std::expected<TranscriptionResult, std::string> transcribe_with_inference_server(const LocalServers& servers,
                                                                                 const TranscriptionRequest& request,
                                                                                 std::chrono::milliseconds limit) {
  // A 2xx probe proves the server is ready, so the flag is set and the start is skipped. Otherwise
  // the start must succeed first; if it fails, its error is returned and no request is sent.
  if (probe_health(servers.inference_port)) {
    mark_models_loaded(*servers.models_loaded);
  } else if (auto started = servers.start_inference(true); !started) {
    return std::unexpected(std::move(started).error());
  }
  // Only an unset language becomes "auto"; "en" stays "en", and a language set to an empty text is
  // sent empty.
  const TranscribeBody fields{request.audio_path, request.language.value_or("auto"), request.word_timestamps};
  std::string body;
  project_model::write_record_text(project_model::kTranscribeBodyDesc, fields, body,
                                   project_model::KeyOrder::Declaration);
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.inference_port,
                                  .path = "/transcribe",
                                  .body = std::move(body),
                                  .limit = limit});
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  // The message is built from the reply before whole_body takes it over, so this check cannot move
  // below that call.
  if (!reply->success()) return std::unexpected(failed_status_message("Transcription failed", *reply));
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto decoded = net::read_reply<TranscribeServerResponse>(*text);
  // The caller gets the fixed decoding text, while an error from whole_body above passes through
  // as it is.
  if (!decoded) return std::unexpected(std::string(net::kDecodingErrorText));
  // The decoded record is not used again, so its texts and segments are moved, not copied. A reply
  // without a source is reported as "local".
  return TranscriptionResult{std::move(decoded->text), std::move(decoded->segments), std::move(decoded->language),
                             std::move(decoded->source).value_or("local")};
}

void append_transcription_result_json(std::string& out, const TranscriptionResult& result) {
  project_model::write_record_text(project_model::kTranscriptionResultDesc, result, out,
                                   project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::ai_clients
