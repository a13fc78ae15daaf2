#pragma once
// Several frames of one video file in a single forward pass, for analyses
// that sample a clip at spaced times (smart autocut: every 1.5 s).
//
// decode_frame_at reads on through at most ceil(fps) frames and starts a new
// ffmpeg for any longer jump, so spaced samples cost one seek and decoder
// start each. decode_frames_at starts one ffmpeg from the file's beginning
// that decodes every frame up to the last one wanted but converts and hands
// over only the wanted ones:
//   ffmpeg -hide_banner -loglevel error -nostdin -i file:PATH -map 0:v:0 -an -sn -dn
//          -vf select='eq(n,I1)+eq(n,I2)+...' -fps_mode passthrough
//          -frames:v K -f rawvideo -pix_fmt rgba pipe:1
// The frame for a time is the one decode_frame_at gives: index round(t * fps)
// (fps 30 when the probe has none), as RGBA8 of the probe's width and height.
// For a constant-rate file the pixels are the same bytes; for a variable-rate
// file the index counts decoded frames, where decode_frame_at's decoders
// resample to the probed rate.
//
// Neither the frame cache nor the decoder pool is read or changed. The ffmpeg
// started here ends before the call returns.
//
// Every time gets exactly one delivery, a frame or the message that
// decode_frame_at would give: "invalid seek time: " T, "video file not found: "
// PATH, the probe's messages, "failed to spawn ffmpeg: " ERROR, "video
// dimensions overflow", "ffmpeg stream ended at frame " N " (" W "x" H "): "
// ERROR (a time past the end of the file). Deliveries come in ascending frame
// index (equal indices in the order given), the invalid times first.
//
// Thread-safety: any thread may call; calls share nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace zelvane::media_decode {

// A frame's pixels, valid only during the delivery that hands it over.
struct SampledFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// `position` is the time's place in `seconds`.
using SampledFrameSink = std::function<void(std::size_t position, std::expected<SampledFrame, std::string> frame)>;

void decode_frames_at(const std::filesystem::path& path, std::span<const double> seconds,
                      const SampledFrameSink& deliver);

}  // namespace zelvane::media_decode
