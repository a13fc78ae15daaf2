/*
 * Transcribes an audio file by passing its path to the local inference server and decoding the
 * text, segments and words it returns. The command reads its arguments, has the path admitted by
 * resolve_media_input, and calls transcribe_with_inference_server, which makes sure a server is up
 * before posting. The field tables describe the request body, the nested reply and the answer, and
 * the reply's segments are moved into the answer unchanged. Errors are strings that the command
 * turns into rejections.
 */
#include "zelvane/desktop/local_clients/transcription.h"

#include "zelvane/desktop/local_clients/inference_start.h"
#include "zelvane/desktop/local_clients/server_health.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/store/project_media_paths.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::desktop::local_clients {
namespace {
// The request body's members.
struct TranscribeBody {
  // The audio itself is not sent: the server opens this path, so it has to be one that the server
  // process can reach.
  std::string audio_path{};
  std::string language{};
  bool word_timestamps = false;
};
struct TranscribeServerResponse {
  std::string text{};
  std::vector<TranscribeSegmentJson> segments{};
  std::string language{};
  // May be absent in the reply. TranscriptionResult has no such gap, because the conversion fills
  // in "local".
  std::optional<std::string> source{};
};
}  // namespace
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using desktop::local_clients::TranscribeBody;
using desktop::local_clients::TranscribeSegmentJson;
using desktop::local_clients::TranscribeServerResponse;
using desktop::local_clients::TranscribeWordJson;
using desktop::local_clients::TranscriptionResult;

constexpr Field<TranscribeWordJson> kTranscribeWordFields[] = {
    field<&TranscribeWordJson::text>("text", Presence::Required),
    field<&TranscribeWordJson::start>("start", Presence::Required),
    field<&TranscribeWordJson::end>("end", Presence::Required),
};
constexpr RecordDesc<TranscribeWordJson> kTranscribeWordDesc{"TranscribeWordJson", kTranscribeWordFields};

// Only words may be missing: a segment without them is still accepted and keeps the field's
// default.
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

// Keys are snake_case here, while the command's own arguments are camelCase: audioPath arrives and
// audio_path is sent.
constexpr Field<TranscribeBody> kTranscribeBodyFields[] = {
    field<&TranscribeBody::audio_path>("audio_path", Presence::Required),
    field<&TranscribeBody::language>("language", Presence::Required),
    field<&TranscribeBody::word_timestamps>("word_timestamps", Presence::Required),
};
constexpr RecordDesc<TranscribeBody> kTranscribeBodyDesc{"TranscribeBody", kTranscribeBodyFields};

// Has the same keys as the reply table, but source is Required, since a value has been settled by
// the time this is written.
constexpr Field<TranscriptionResult> kTranscriptionResultFields[] = {
    field<&TranscriptionResult::text>("text", Presence::Required),
    field<&TranscriptionResult::segments>("segments", Presence::Required),
    field<&TranscriptionResult::language>("language", Presence::Required),
    field<&TranscriptionResult::source>("source", Presence::Required),
};
constexpr RecordDesc<TranscriptionResult> kTranscriptionResultDesc{"TranscriptionResult", kTranscriptionResultFields};
}  // namespace
// These specialisations must be declared before anything instantiates the codec of the same type.
// The nested vectors and the read_reply calls further down depend on them.
template <>
struct Codec<TranscribeWordJson> : net::ReplyRecordCodec<TranscribeWordJson, kTranscribeWordDesc> {};
// A segment array of three elements has no words.
template <>
struct Codec<TranscribeSegmentJson> : net::ReplyRecordCodec<TranscribeSegmentJson, kTranscribeSegmentDesc, 3> {};
template <>
struct Codec<TranscribeServerResponse> : net::ReplyRecordCodec<TranscribeServerResponse, kTranscribeReplyDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {

// Decodes a bare array of segments, without the surrounding reply object. The error of read_reply
// is passed on as it is, not replaced by the fixed decoding text used for a server reply.
std::expected<std::vector<TranscribeSegmentJson>, std::string> read_transcribe_segments(std::string_view text) {
  return net::read_reply<std::vector<TranscribeSegmentJson>>(text);
}

std::expected<std::vector<TranscribeWordJson>, std::string> read_transcribe_words(std::string_view text) {
  return net::read_reply<std::vector<TranscribeWordJson>>(text);
}

// Runs in order: probe or start the server, post the path, check the status, read the body,
// decode. The first step that fails ends the call with its message, and nothing after it runs.
std::expected<TranscriptionResult, std::string> transcribe_with_inference_server(AppState& state,
                                                                                 const TranscriptionRequest& request,
                                                                                 std::chrono::milliseconds limit) {
  if (probe_health(state.inference_port)) {
    // An answering server raises the shared flag that server_status_json reads for readiness.
    mark_models_loaded(state);
  } else if (auto started = auto_start_inference_server(state, true); !started) {
    // Without a server there is nothing to post to, so the start error is returned before a
    // request is built.
    return std::unexpected(std::move(started).error());
  }
  // A missing language becomes "auto". An empty string that was given is a value and is sent as it
  // stands.
  const TranscribeBody fields{request.audio_path, request.language.value_or("auto"), request.word_timestamps};
  std::string body;
  project_model::write_record_text(project_model::kTranscribeBodyDesc, fields, body,
                                   project_model::KeyOrder::Declaration);
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.inference_port,
                                  .path = "/transcribe",
                                  .body = std::move(body),
                                  .limit = limit});
  // From here a failed exchange is reported and not retried, even if the server was started just
  // above.
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  if (!reply->success()) return std::unexpected(failed_status_message("Transcription failed", *reply));
  // Moves the reply away, so the status check and its message have to come first.
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto decoded = net::read_reply<TranscribeServerResponse>(*text);
  if (!decoded) return std::unexpected(std::string(net::kDecodingErrorText));
  // The decoded parts are moved, not copied, and decoded is not used again. A reply with no source
  // yields "local"; one that names a source keeps that name.
  return TranscriptionResult{std::move(decoded->text), std::move(decoded->segments), std::move(decoded->language),
                             std::move(decoded->source).value_or("local")};
}

// Arguments are read one at a time, so with several bad ones the caller hears about the first:
// audioPath, then language, then wordTimestamps.
CommandAnswer transcribe_audio(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto audio_path = codec_arg<std::string>(context, "audioPath");
  if (!audio_path) return CommandAnswer::rejected(std::move(audio_path).error());
  // Two layers come back: the outer one fails on a value of the wrong kind, the inner one is empty
  // when the argument was not given.
  auto language = optional_codec_arg<std::string>(context, "language");
  if (!language) return CommandAnswer::rejected(std::move(language).error());
  auto word_timestamps = optional_codec_arg<bool>(context, "wordTimestamps");
  if (!word_timestamps) return CommandAnswer::rejected(std::move(word_timestamps).error());
  // The server reads the file: only media of a project or of the assistant's folder.
  auto admitted = resolve_media_input(*audio_path);
  if (!admitted) return CommandAnswer::rejected(std::move(admitted).error());
  // Uses the path that resolve_media_input returned, not the text of the argument, so the server
  // is given what was admitted. A missing wordTimestamps becomes false.
  const TranscriptionRequest request{admitted->string(), std::move(*language), word_timestamps->value_or(false)};
  auto result = transcribe_with_inference_server(**state, request);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  project_model::write_record_text(project_model::kTranscriptionResultDesc, *result, out,
                                   project_model::KeyOrder::Declaration);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
