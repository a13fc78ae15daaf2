#pragma once
// The frame buffer pool's taking side and the pipe reading shared by the
// decoders.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::media_decode {

inline constexpr std::string_view kStreamEndedAtFrame = "ffmpeg stream ended at frame ";

// The most recently pooled buffer of exactly `length` bytes, or none (also
// when the pool's lock is poisoned).
[[nodiscard]] std::optional<PixelBuffer> take_pooled_buffer(std::size_t length);
// Puts a buffer no one else holds into the pool (dropped when the pool is full).
void give_back_buffer(PixelBuffer buffer);

// The frame cache's lookup: a copy of the cached frame, moved to the most
// recently used end; none on a miss or a poisoned lock.
[[nodiscard]] std::optional<DecodedFrame> cached_frame(const FrameKey& key);

// The filter that reads an untagged high-definition stream (above 576 lines
// or 1,024 columns) as BT.709, as players read it and as every export is
// encoded and tagged, after `separator`; empty otherwise: ffmpeg converts a
// tagged stream by its tag and an untagged smaller one as BT.601.
[[nodiscard]] inline std::string rgba_conversion_filter(const VideoProbe& probe, std::string_view separator = {}) {
  if (!probe.color_space.empty() || (probe.height <= 576 && probe.width <= 1024)) return {};
  return std::string(separator) + "scale=in_color_matrix=bt709";
}

// Whether the stream's YUV is BT.601 (tagged so, or untagged and no larger
// than standard definition, as rgba_conversion_filter reads it).
[[nodiscard]] inline bool reads_as_bt601(const VideoProbe& probe) {
  if (probe.color_space.empty()) return probe.height <= 576 && probe.width <= 1024;
  return probe.color_space == "smpte170m" || probe.color_space == "bt470bg";
}

// The filter that gives a BT.601 stream's planes as BT.709 (the matrix alone,
// video range kept), so that they composite with the planes of a BT.709
// export; empty for a stream already BT.709.
[[nodiscard]] inline std::string planar_conversion_filter(const VideoProbe& probe) {
  if (!reads_as_bt601(probe)) return {};
  return "colorspace=ispace=bt470bg:space=bt709:iprimaries=bt709:primaries=bt709:itrc=bt709:trc=bt709:"
         "irange=tv:range=tv:format=yuv420p";
}

// The filters of a decoder's frames after its rate filter: the turn upright,
// then the colour matrix of RGBA frames (rgba_conversion_filter) or of planes
// (planar_conversion_filter); empty when nothing is to be done.
[[nodiscard]] inline std::string picture_filters(const VideoProbe& probe, bool planar) {
  std::string out(orientation_filter(probe.orientation));
  const std::string colour = planar ? planar_conversion_filter(probe) : rgba_conversion_filter(probe);
  if (!colour.empty()) out += (out.empty() ? "" : ",") + colour;
  return out;
}

// The rate filter that gives a file's frames at exactly its decoding rate,
// slot n at n / fps seconds after the file's start, each slot showing the
// last frame whose timestamp rounds to it or before (the first frame fills
// the slots before it, the last those up to the stream's end):
// "fps=RATE:start_time=SECONDS", the slot the output begins with counted from
// the seek point.
[[nodiscard]] std::string rate_filter(const VideoProbe& probe, std::int64_t slots_after_seek);

// How many frames the file gives at its decoding rate, once a search for its
// end found it; none before. Behind a lock of its own, never held with
// another; at most a few thousand files are remembered.
[[nodiscard]] std::optional<std::int64_t> known_frame_count(const MediaFileKey& file);
void record_frame_count(const MediaFileKey& file, std::int64_t count);

// The last frame of the file and the number of frames, found by decoders
// started before `ended_at` (an index a decoder met the end of the stream at,
// or was started at and gave nothing), each further back until one gives a
// frame; recorded for known_frame_count. Uses no pooled decoder. Fails with
// the last read's message when even a decoder at the start gives nothing.
struct LastFrame {
  std::int64_t count = 0;
  DecodedFrame frame;
};
[[nodiscard]] std::expected<LastFrame, std::string> find_last_frame(const std::filesystem::path& path,
                                                                    const MediaFileKey& file, const VideoProbe& probe,
                                                                    std::int64_t ended_at, bool planar);

// Whether a decoder's message says its stream ended cleanly (no frame where
// one was asked for), not that reading failed.
[[nodiscard]] inline bool stream_ended(std::string_view message) {
  return message.starts_with(kStreamEndedAtFrame) && message.ends_with("failed to fill whole buffer");
}

// width * height * 4, or "video dimensions overflow".
[[nodiscard]] std::expected<std::size_t, std::string> rgba_frame_size(std::uint32_t width, std::uint32_t height);

// "ffmpeg stream ended at frame " INDEX " (" W "x" H "): " CAUSE
[[nodiscard]] std::string stream_ended_text(std::int64_t index, std::uint32_t width, std::uint32_t height,
                                            std::string_view cause);

// Fills `buffer` whole from the pipe, retrying interrupted reads; an early end
// is "failed to fill whole buffer", a read error the system's reason.
[[nodiscard]] std::expected<void, std::string> fill_from_pipe(int fd, std::span<std::uint8_t> buffer);

}  // namespace zelvane::media_decode
