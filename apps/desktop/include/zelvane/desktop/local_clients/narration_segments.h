#pragma once
// A script of several lines narrated into one audio file by the local media
// server, with where each line begins and ends in it.
//
//   generate_tts_segments  async (state) {lines (list of text), engine?, voice?,
//                          speed? (f32), gapSeconds? (f32), savedVoiceId?} ->
//                          {"data","content_type","duration_seconds","segments":
//                           [{"text","start","end"}],"engine"}
//
// In this order, stopping at the first message:
//   local narration off    "On-device narration is turned off in Settings. Turn it back
//                          on to narrate a script — narration runs on your device only."
//   no line with text      "Narration needs at least one line of script."
//   resolve_tts_engine     of the engine argument, or "auto" (its message unchanged)
//   a savedVoiceId with text  load_saved_voice_reference (the id untrimmed; its message)
//   post_media_json        "/tts/segments", limit 3600 s (its messages unchanged)
//   a reply that does not read  "Narration returned an unreadable response: " + the
//                          reader's description ending " at line L column C"
// Body keys in byte order, absent ones left out: "engine" (the settled id),
// "gap_seconds", "lines" (each trimmed, empty ones left out), the saved voice's
// "reference_audio_base64" and "reference_text", "speed", "voice" (untrimmed,
// when it has text); the two numbers widened from f32 (0.4 as
// 0.4000000059604645), null when not finite.
//
// read_tts_segment_timings reads the JSON text of a list of segments {text,
// start, end} or [text, start, end] (net/reply_reading.h's rules and messages).
//
// Any thread.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

inline constexpr std::chrono::milliseconds kTtsSegmentsLimit = std::chrono::seconds{3600};

struct TtsSegment {
  std::string text{};
  double start = 0;
  double end = 0;
};

struct TtsSegmentsResult {
  std::string data{};
  std::string content_type{};
  double duration_seconds = 0;
  std::vector<TtsSegment> segments{};
  std::string engine{};
};

struct TtsSegmentsRequest {
  std::vector<std::string> lines{};
  std::optional<std::string> engine{};
  std::optional<std::string> voice{};
  std::optional<float> speed{};
  std::optional<float> gap_seconds{};
  std::optional<std::string> saved_voice_id{};
};

[[nodiscard]] std::expected<std::vector<TtsSegment>, std::string> read_tts_segment_timings(std::string_view text);
// A reply body read as a TtsSegmentsResult (the reader's own message), and the answer written from one.
[[nodiscard]] std::expected<TtsSegmentsResult, std::string> read_tts_segments_result(std::string_view body);
void append_tts_segments_result_json(std::string& out, const TtsSegmentsResult& result);

[[nodiscard]] std::expected<TtsSegmentsResult, std::string> synthesize_tts_segments(
    AppState& state, const TtsSegmentsRequest& request, std::chrono::milliseconds limit = kTtsSegmentsLimit);

CommandAnswer generate_tts_segments(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
