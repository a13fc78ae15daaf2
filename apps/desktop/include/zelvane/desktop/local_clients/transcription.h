#pragma once
// Speech of an audio file turned into timed text by the local inference server.
//
//   transcribe_audio  async (state) {audioPath, language?, wordTimestamps? (boolean)} ->
//                     {"text", "segments": [{"text","start","end","words": [{"text","start","end"}]}],
//                      "language", "source"}
//
// The command first admits audioPath as resolve_media_input does
// (store/project_media_paths.h: a file of a project's media or of the agent
// temp folder, its canonical path sent; its message otherwise).
// Before the request, GET /health: a 2xx sets the ready flag; anything else
// starts the server (inference_start.h: auto_start_inference_server, with the
// diagnostic line of missing base models) and waits for it.
// POST /transcribe (limit 600 s), body {"audio_path", "language"
// (absent: "auto"; an empty text stays), "word_timestamps" (true only when
// asked for)} in this order. The reply: {"text", "segments", "language",
// "source" (text or null/absent: "local")}, read with the timed-list readers
// below; times are f64, integers accepted.
//
//   no reply status        "Failed to reach inference server: " + client text
//   a status outside 2xx   "Transcription failed (HTTP 500 Internal Server Error): " + body text
//   a 2xx body broken off  the client's text
//   a 2xx body that does not read  "error decoding response body"
//
// The timed-list readers take the JSON text of a list (net/reply_reading.h's
// rules and messages): read_transcribe_segments a list of segments {text,
// start, end, words (absent: none)} or [text, start, end(, words)];
// read_transcribe_words a list of words {text, start, end} or [text, start, end].
//
// Any thread.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

struct TranscribeWordJson {
  std::string text{};
  double start = 0;
  double end = 0;
};

struct TranscribeSegmentJson {
  std::string text{};
  double start = 0;
  double end = 0;
  std::vector<TranscribeWordJson> words{};
};

struct TranscriptionRequest {
  std::string audio_path{};
  std::optional<std::string> language{};
  bool word_timestamps = false;
};

struct TranscriptionResult {
  std::string text{};
  std::vector<TranscribeSegmentJson> segments{};
  std::string language{};
  std::string source{};
};

[[nodiscard]] std::expected<std::vector<TranscribeSegmentJson>, std::string> read_transcribe_segments(
    std::string_view text);
[[nodiscard]] std::expected<std::vector<TranscribeWordJson>, std::string> read_transcribe_words(std::string_view text);

[[nodiscard]] std::expected<TranscriptionResult, std::string> transcribe_with_inference_server(
    AppState& state, const TranscriptionRequest& request, std::chrono::milliseconds limit = kTranscribeLimit);

CommandAnswer transcribe_audio(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
