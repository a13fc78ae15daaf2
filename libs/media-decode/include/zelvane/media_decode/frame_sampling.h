#pragma once
// Several frames of one video file in a single forward pass, for analyses
// that sample a clip at spaced times (smart autocut: every 1.5 s).
//
// decode_frame_at reads on through at most ceil(fps) frames and starts a new
// ffmpeg for any longer jump, so spaced samples cost one seek and decoder
// start each. decode_frames_at starts one ffmpeg from the file's beginning
// that decodes every frame up to the last one wanted but converts and hands
// over only the wanted ones:
//   ffmpeg -hide_banner -loglevel error -nostdin [-c:v DECODER] -noautorotate -i file:PATH
//          -map 0:STREAM -an -sn -dn -vf fps=RATE:start_time=0,select='...'[,TURN][,COLOUR]
//          -fps_mode passthrough -frames:v K -f rawvideo -pix_fmt rgba pipe:1
// (the rate, turn and colour filters as decode_frame_at's, frame_decoding.h;
// a still picture is read once, without rate filter and selection)
// (more than 1,024 distinct frames take one such pass per 1,024).
// The frame for a time is the one decode_frame_at gives it: index n =
// round(t * fps) (fps 30 when the probe has none), the picture shown at slot n
// of the file's decoding rate, as RGBA8 of the probe's width and height. A
// time past the last frame shows the last frame, as in decode_frame_at (a
// decoder is started to find it).
//
// Neither the frame cache nor the decoder pool is read or changed; a frame
// count found at the end is remembered for both. Every ffmpeg started here
// ends before the call returns.
//
// Every time gets exactly one delivery, a frame or the message that
// decode_frame_at would give: "invalid seek time: " T, "video file not found: "
// PATH, the probe's messages, "failed to spawn ffmpeg: " ERROR, "video
// dimensions overflow", "ffmpeg stream ended at frame " N " (" W "x" H "): "
// ERROR (a file without frames, a stream that broke off). Deliveries come in
// ascending frame index (equal indices in the order given), the invalid times
// first.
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
