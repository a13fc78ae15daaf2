#pragma once
// A script of several lines narrated into one audio file by the local media
// server, with where each line begins and ends in it.
//
// The caller settles the body (the engine, the lines, a saved voice: the
// generate_tts_segments command's checks); post_tts_segments then sends it:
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

#include "zelvane/ai_clients/local_servers.h"

namespace zelvane::ai_clients {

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

[[nodiscard]] std::expected<std::vector<TtsSegment>, std::string> read_tts_segment_timings(std::string_view text);
// A reply body read as a TtsSegmentsResult (the reader's own message), and the answer written from one.
[[nodiscard]] std::expected<TtsSegmentsResult, std::string> read_tts_segments_result(std::string_view body);
void append_tts_segments_result_json(std::string& out, const TtsSegmentsResult& result);

[[nodiscard]] std::expected<TtsSegmentsResult, std::string> post_tts_segments(
    const LocalServers& servers, const TtsSegmentsBody& body, std::chrono::milliseconds limit = kTtsSegmentsLimit);

}  // namespace zelvane::ai_clients
