/*
 * Narrates script lines through the media server and returns the audio with the timing of each
 * segment. The command decodes its arguments into a request, and synthesize_tts_segments checks
 * the settings, cleans the lines, settles the engine, adds a saved voice if one is named and posts
 * the body. The record descriptions in the middle define the JSON for both directions: the body
 * sent, and the reply that is read and later written out again as the command's answer.
 */
#include "zelvane/desktop/local_clients/narration_segments.h"

#include "request_values.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/local_ai/narration_engine.h"
#include "zelvane/desktop/local_ai/saved_voices.h"
#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/local_clients/media_requests.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::desktop::local_clients {
namespace {
// The request body's members, in byte order of their keys.
struct TtsSegmentsBody {
  std::string engine{};
  std::optional<double> gap_seconds{};
  std::vector<std::string> lines{};
  std::optional<std::string> reference_audio_base64{};
  std::optional<std::string> reference_text{};
  std::optional<double> speed{};
  std::optional<std::string> voice{};
};
}  // namespace
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using desktop::local_clients::TtsSegment;
using desktop::local_clients::TtsSegmentsBody;
using desktop::local_clients::TtsSegmentsResult;

// The keys are shared by reading and writing, so a change here affects both what is accepted from
// the server and what the app's caller receives.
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

// Only engine and lines are required; the remaining members mirror the optionals of
// TtsSegmentsBody.
constexpr Field<TtsSegmentsBody> kTtsSegmentsBodyFields[] = {
    field<&TtsSegmentsBody::engine>("engine", Presence::Required),
    field<&TtsSegmentsBody::gap_seconds>("gap_seconds", Presence::Optional),
    field<&TtsSegmentsBody::lines>("lines", Presence::Required),
    field<&TtsSegmentsBody::reference_audio_base64>("reference_audio_base64", Presence::Optional),
    field<&TtsSegmentsBody::reference_text>("reference_text", Presence::Optional),
    field<&TtsSegmentsBody::speed>("speed", Presence::Optional),
    field<&TtsSegmentsBody::voice>("voice", Presence::Optional),
};
// Worked out at compile time from the field table, so a new field needs no second list to be kept
// in step.
constexpr auto kTtsSegmentsBodyOrder = key_order(kTtsSegmentsBodyFields);
constexpr RecordDesc<TtsSegmentsBody> kTtsSegmentsBodyDesc{"TtsSegmentsBody", kTtsSegmentsBodyFields,
                                                           kTtsSegmentsBodyOrder};
}  // namespace
// Both specializations have to stand before the read_reply and write_text uses below, since a
// template must be specialized before its first use. The result holds a list of segments, so it
// relies on this one.
template <>
struct Codec<TtsSegment> : net::ReplyRecordCodec<TtsSegment, kTtsSegmentDesc> {};
template <>
struct Codec<TtsSegmentsResult> : net::ReplyRecordCodec<TtsSegmentsResult, kTtsSegmentsResultDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {
// The audio in base64 beside the timings of its lines.
constexpr std::uint64_t kSegmentsReplyBytes = kAudioReplyBytes / 3 * 4 + kJsonReplyBytes;
}  // namespace

// Reads a bare list of segments, without the audio and the other members that
// read_tts_segments_result expects around it.
std::expected<std::vector<TtsSegment>, std::string> read_tts_segment_timings(std::string_view text) {
  return net::read_reply<std::vector<TtsSegment>>(text);
}

std::expected<TtsSegmentsResult, std::string> read_tts_segments_result(std::string_view body) {
  return net::read_reply<TtsSegmentsResult>(body);
}

void append_tts_segments_result_json(std::string& out, const TtsSegmentsResult& result) {
  project_model::Codec<TtsSegmentsResult>::write_text(result, out);
}

// Goes from the cheap checks to the costly ones: the switch, then the lines, then the engine, then
// the saved voice, and the post last. A request refused early never reaches the server or causes
// it to be started.
std::expected<TtsSegmentsResult, std::string> synthesize_tts_segments(AppState& state,
                                                                      const TtsSegmentsRequest& request,
                                                                      std::chrono::milliseconds limit) {
  {
    // The block ends the lock before the post, which may run up to the given limit and would
    // otherwise keep the config locked.
    auto config = state.config.lock();
    if (!config) return std::unexpected(std::move(config).error());
    if (!(*config)->local_tts_enabled) {
      return std::unexpected(std::string(
          "On-device narration is turned off in Settings. Turn it back on to narrate a script — narration runs on "
          "your device only."));
    }
  }
  TtsSegmentsBody body;
  for (const auto& line : request.lines) {
    // Blank lines are dropped and the others trimmed: "  Hi ", "   " and "Bye" become "Hi" and
    // "Bye". The lines sent can therefore be fewer than those requested, and their positions can
    // shift. The view points into the request's line, and emplace_back makes the copy.
    const std::string_view trimmed = base::trim_white_space(line);
    if (!trimmed.empty()) body.lines.emplace_back(trimmed);
  }
  if (body.lines.empty()) return std::unexpected(std::string("Narration needs at least one line of script."));
  // A missing engine is treated as "auto". The resolved name is what gets sent, and the saved
  // voice below depends on it too.
  auto engine = local_ai::resolve_tts_engine(state.models_dir, request.engine.value_or("auto"), state.machine);
  if (!engine) return std::unexpected(std::move(engine).error());
  body.engine = std::move(*engine);
  if (holds_text(request.voice)) body.voice = request.voice;
  body.speed = widened_f32(request.speed);
  body.gap_seconds = widened_f32(request.gap_seconds);
  if (holds_text(request.saved_voice_id)) {
    // Needs the resolved engine, so it cannot move above that step. A saved voice that fails to
    // load ends the request instead of falling back to another voice.
    auto reference = local_ai::load_saved_voice_reference(state.config_path, *request.saved_voice_id, body.engine);
    if (!reference) return std::unexpected(std::move(reference).error());
    body.reference_audio_base64 = std::move(reference->audio_base64);
    body.reference_text = std::move(reference->transcript);
  }
  std::string text;
  project_model::write_record_text(project_model::kTtsSegmentsBodyDesc, body, text);
  // The size limit allows for base64, which turns 3 bytes into 4: audio of 3,000,000 bytes arrives
  // as 4,000,000 characters, with the JSON allowance on top for the timings.
  auto reply = post_media_json(state, "/tts/segments", std::move(text), limit, kSegmentsReplyBytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  auto result = read_tts_segments_result(*reply);
  // The prefix tells a reply that arrived but could not be parsed from a failed post, whose error
  // is passed on unchanged above.
  if (!result) return std::unexpected("Narration returned an unreadable response: " + result.error());
  return result;
}

// Decodes the arguments in a fixed order and rejects at the first that fails; only the lines must
// be present.
CommandAnswer generate_tts_segments(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  TtsSegmentsRequest request;
  auto lines = codec_arg<std::vector<std::string>>(context, "lines");
  if (!lines) return CommandAnswer::rejected(std::move(lines).error());
  request.lines = std::move(*lines);
  auto engine = optional_codec_arg<std::string>(context, "engine");
  if (!engine) return CommandAnswer::rejected(std::move(engine).error());
  request.engine = std::move(*engine);
  auto voice = optional_codec_arg<std::string>(context, "voice");
  if (!voice) return CommandAnswer::rejected(std::move(voice).error());
  request.voice = std::move(*voice);
  auto speed = optional_codec_arg<float>(context, "speed");
  if (!speed) return CommandAnswer::rejected(std::move(speed).error());
  request.speed = *speed;
  auto gap = optional_codec_arg<float>(context, "gapSeconds");
  if (!gap) return CommandAnswer::rejected(std::move(gap).error());
  request.gap_seconds = *gap;
  auto saved_voice = optional_codec_arg<std::string>(context, "savedVoiceId");
  if (!saved_voice) return CommandAnswer::rejected(std::move(saved_voice).error());
  request.saved_voice_id = std::move(*saved_voice);
  // No limit is passed, so the default from the function's declaration applies.
  auto result = synthesize_tts_segments(**state, request);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  append_tts_segments_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
