#pragma once
// What the media bin shows of one file: its kind, picture size, frame rate,
// length and whether it sounds, read before the file is placed, so that a
// file no reader understands is refused at import with the reader's words.
//
//   "probe_media"  {path}  -> {kind, width?, height?, fps?, duration?, hasAudio}
//
// kind is "video" (a picture stream that is no cover picture: width, height,
// fps, duration), "audio" (no such stream but a sound stream: duration) or
// "image" (a still of a known image extension, decoded: width, height).
// duration is in seconds as the container states it (absent when it states
// none); fps is absent when no rate could be read.
//
// Messages (PATH as given; the page puts the user's file name in its place):
//   "media file not found: PATH"                      (missing, not a regular file)
//   "PATH is empty"                                   (0 bytes)
//   "failed to run ffprobe: CAUSE"
//   "PATH is not a media file ffprobe can read: CAUSE" (ffprobe's last line)
//   "PATH holds no video or audio stream"
//   the still image decoder's "failed to load image PATH: CAUSE"
//
// ffprobe runs with "-v error" so that its refusal has words and reads local
// files only (a playlist inside a file cannot reach the network); probing
// blocks until it ends (the command waits on the runtime's blocking pool).
// Stateless; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::media_store {

struct MediaFacts {
  std::string kind;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> fps;
  std::optional<double> duration;
  bool has_audio = false;
  friend bool operator==(const MediaFacts&, const MediaFacts&) = default;
};

// The facts of the file at `path`, or one of the messages above.
[[nodiscard]] std::expected<MediaFacts, std::string> probe_media_facts(const std::string& path);

// Reads ffprobe's JSON report (-show_streams -show_format) into facts; a
// report without a picture or sound stream gives the no-stream message.
[[nodiscard]] std::expected<MediaFacts, std::string> media_facts_from_report(std::string_view report,
                                                                             std::string_view path);

// The facts as the command answers them: compact JSON, members in the order
// above, absent ones left out.
[[nodiscard]] std::string media_facts_json(const MediaFacts& facts);

}  // namespace zelvane::media_store
