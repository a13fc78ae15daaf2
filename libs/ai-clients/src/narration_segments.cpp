/*
 * Sends narration lines to the media server and decodes the answer, which carries the audio
 * together with the timing of its segments. The request goes out through a description with a
 * computed key order; the reply comes back through the codecs. The two read functions work on text
 * alone, so stored JSON can be decoded without a server, and post_tts_segments uses one of them
 * for its reply.
 */
#include "zelvane/ai_clients/narration_segments.h"

#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::TtsSegment;
using ai_clients::TtsSegmentsBody;
using ai_clients::TtsSegmentsResult;

constexpr Field<TtsSegment> kTtsSegmentFields[] = {
    field<&TtsSegment::text>("text", Presence::Required),
    field<&TtsSegment::start>("start", Presence::Required),
    field<&TtsSegment::end>("end", Presence::Required),
};
constexpr RecordDesc<TtsSegment> kTtsSegmentDesc{"TtsSegment", kTtsSegmentFields};

constexpr Field<TtsSegmentsResult> kTtsSegmentsResultFields[] = {
    field<&TtsSegmentsResult::data>("data", Presence::Required),
    field<&TtsSegmentsResult::content_type>("content_type", Presence::Required),
    field<&TtsSegmentsResult::duration_seconds>("duration_seconds", Presence::Required),
    field<&TtsSegmentsResult::segments>("segments", Presence::Required),
    field<&TtsSegmentsResult::engine>("engine", Presence::Required),
};
constexpr RecordDesc<TtsSegmentsResult> kTtsSegmentsResultDesc{"TtsSegmentsResult", kTtsSegmentsResultFields};

// Only engine and lines are required; the other rows are settings a request may leave unset.
constexpr Field<TtsSegmentsBody> kTtsSegmentsBodyFields[] = {
    field<&TtsSegmentsBody::engine>("engine", Presence::Required),
    field<&TtsSegmentsBody::gap_seconds>("gap_seconds", Presence::Optional),
    field<&TtsSegmentsBody::lines>("lines", Presence::Required),
    field<&TtsSegmentsBody::reference_audio_base64>("reference_audio_base64", Presence::Optional),
    field<&TtsSegmentsBody::reference_text>("reference_text", Presence::Optional),
    field<&TtsSegmentsBody::speed>("speed", Presence::Optional),
    field<&TtsSegmentsBody::voice>("voice", Presence::Optional),
};
// Worked out from the table at compile time, so a new row needs no second edit here.
constexpr auto kTtsSegmentsBodyOrder = key_order(kTtsSegmentsBodyFields);
constexpr RecordDesc<TtsSegmentsBody> kTtsSegmentsBodyDesc{"TtsSegmentsBody", kTtsSegmentsBodyFields,
                                                           kTtsSegmentsBodyOrder};
}  // namespace
// Also needed apart from the result record: read_tts_segment_timings decodes a bare array of
// these.
ZELVANE_REPLY_CODEC(TtsSegment, kTtsSegmentDesc)
ZELVANE_REPLY_CODEC(TtsSegmentsResult, kTtsSegmentsResultDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {
namespace {
// The audio in base64 beside the timings of its lines.
constexpr std::uint64_t kSegmentsReplyBytes = kAudioReplyBytes / 3 * 4 + kJsonReplyBytes;
}  // namespace

std::expected<std::vector<TtsSegment>, std::string> read_tts_segment_timings(std::string_view text) {
  return net::read_reply<std::vector<TtsSegment>>(text);
}

// Returns the decoder's error without a prefix; post_tts_segments puts its own sentence before it.
std::expected<TtsSegmentsResult, std::string> read_tts_segments_result(std::string_view body) {
  return net::read_reply<TtsSegmentsResult>(body);
}

void append_tts_segments_result_json(std::string& out, const TtsSegmentsResult& result) {
  project_model::Codec<TtsSegmentsResult>::write_text(result, out);
}

// The body is written straight from its description, since it is only sent and needs no reply
// codec. A failed post passes its error on unchanged, and only a decoding failure gets the
// "unreadable" prefix.
std::expected<TtsSegmentsResult, std::string> post_tts_segments(const LocalServers& servers,
                                                                const TtsSegmentsBody& body,
                                                                std::chrono::milliseconds limit) {
  std::string text;
  project_model::write_record_text(project_model::kTtsSegmentsBodyDesc, body, text);
  // Base64 turns 3 bytes into 4 characters, so audio of 3,000,000 bytes arrives as 4,000,000
  // characters. With kAudioReplyBytes alone as the limit, audio of the largest size would not fit
  // once encoded.
  auto reply = post_media_json(servers, "/tts/segments", std::move(text), limit, kSegmentsReplyBytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  auto result = read_tts_segments_result(*reply);
  if (!result) return std::unexpected("Narration returned an unreadable response: " + result.error());
  return result;
}

}  // namespace zelvane::ai_clients
