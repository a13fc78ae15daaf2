#pragma once
// Any frame of a video file as RGBA8 pixels, through three process-wide
// structures built for consecutive frames of a few files.
//
// Vocabulary
//   DecodedFrame   width, height and a shared, immutable pixel buffer of
//                  width * height * 4 bytes (RGBA8, rows top first, no row
//                  padding). Cheap to copy: copies share the buffer.
//   FrameKey       a file version (MediaFileKey) and a frame index.
//   frame cache    the 32 most recently delivered frames, at most 256 MiB of
//                  pixels; least recently used evicted first; a frame above
//                  256 MiB is returned but never stored.
//   FrameDecoder   one running ffmpeg streaming raw RGBA frames of one file
//                  from a seek point; its position (next_frame) only moves
//                  forward.
//   decoder pool   at most 16 decoders, one per file version, the least
//                  recently used one terminated when a 17th file arrives.
//   buffer pool    at most 8 pixel buffers of evicted frames, reused for the
//                  next frame of the same byte length.
//   read-ahead     each decoder's reader thread, started at its first frame,
//                  keeps up to kDecoderFramesAhead following frames read.
//
// decode_frame_at(path, t): frame index = round(t * fps) (halves away from
// zero; fps 30 when the probe has none; 0 for a still picture). A cache hit
// touches no process. Otherwise the file's pooled decoder reads on when the
// frame is its next one or at most ceil(fps) frames ahead (frames in between
// are read and dropped); any other jump, forward or back, starts a new ffmpeg
// at the wanted frame:
//   ffmpeg -hide_banner -loglevel error [-threads 4] [-c:v DECODER] -noautorotate
//          [-noaccurate_seek -ss S.SSSSSS] -i file:PATH -map 0:STREAM
//          -vf fps=RATE:start_time=P[,TURN][,scale=in_color_matrix=bt709]
//          -f rawvideo -pix_fmt rgba pipe:1
// Every decoder gives the file's frames at its decoding rate (media_probe.h):
// frame n is the picture shown at n / fps seconds after the file's start (the
// last frame whose timestamp rounds to that slot or before it), whether it was
// read on to or started at, on constant- and variable-rate files alike. The
// seek lands at or before the keyframe the frame needs (S, a few seconds early
// for a container whose seeks may land late; none at the start), and the rate
// filter's start P drops what comes before the wanted slot. TURN stands the
// picture upright as the probe measured it (transpose, flips); the probe's
// width and height are those of the turned picture. A still picture (a photo,
// an audio file's cover) is one frame read without seek or rate filter
// ("-frames:v 1"), shown at every time. The colour filter is for an untagged
// stream above 576 lines or 1,024 columns: read as BT.709, as players do;
// ffmpeg reads a tagged stream by its tag and a smaller untagged one as
// BT.601. Planar frames come from decoders of their own ("-pix_fmt yuv420p",
// a BT.601 file's matrix converted), cached under keys of their own.
// (located by resolve_tool_path("FFMPEG_PATH", "ffmpeg"), stdin and stderr
// null, killed when this process dies). A failing pooled decoder is replaced
// once by a fresh one; when that fails too, the file leaves the pool.
//
// A time at or past the end of a file shows its last frame. A pooled decoder
// that reads on to the end of the stream (ffmpeg exiting with success) gives
// the file's frame count at once, and the frame before it comes from the
// cache when it is there; otherwise decoders started a second (then two,
// four, ...) before find the last frame and the count. Later times are
// clamped to the count without decoding.
//
// Messages (each followed by its cause where shown):
//   "invalid seek time: " T           (NaN, inf, -inf, -1, -0.5: shortest
//                                       round trip, no ".0", no exponent)
//   "video file not found: " PATH     (the file cannot be queried)
//   the probe messages of media_probe.h
//   "decoder pool lock poisoned"
//   "failed to spawn ffmpeg: " ERROR, "ffmpeg stdout unavailable"
//   "video dimensions overflow"
//   "ffmpeg stream ended while skipping: " ERROR
//   "ffmpeg stream ended at frame " N " (" W "x" H "): " ERROR
//     (a file without a frame: "...: failed to fill whole buffer")
//
// Thread-safety: any thread may call decode_frame_at. Decoding is serialised
// across the process (the decoder pool lock is held while a frame is
// decoded); cache hits do not wait for it. Lock order: the frame cache and the
// decoder pool are never held together; the buffer pool is always taken last.
// Nothing here terminates the pooled decoders at exit; they are spawned to die
// with this process.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/process.h"

namespace zelvane::media_decode {

using PixelBuffer = std::vector<std::uint8_t>;

struct DecodedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const PixelBuffer> pixels;
  bool opaque = false;  // every alpha is 255
  // The pixels are yuv420p planes (Y, then U and V at half width and height),
  // as the file holds them: no alpha, opaque.
  bool planar = false;

  [[nodiscard]] std::size_t byte_size() const { return pixels ? pixels->size() : 0; }
};

struct FrameKey {
  MediaFileKey file;
  std::int64_t index = 0;
  bool planar = false;
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

struct FrameKeyHash {
  std::size_t operator()(const FrameKey& key) const;
};

inline constexpr std::size_t kFrameCacheMaxFrames = 32;
inline constexpr std::uint64_t kFrameCacheMaxBytes = 268'435'456;  // 256 MiB
inline constexpr std::size_t kDecoderPoolMaxDecoders = 16;
inline constexpr std::size_t kFrameBufferPoolMaxBuffers = 8;

// The frame of `path` at `seconds`. -0 counts as 0. With `planar` the frame
// comes as yuv420p planes of BT.709 (its own decoder, "-pix_fmt yuv420p", a
// BT.601 file's matrix converted); only for files planar_decodable() accepts.
[[nodiscard]] std::expected<DecodedFrame, std::string> decode_frame_at(const std::filesystem::path& path,
                                                                       double seconds, bool planar = false);

// Whether the file's frames can be composited as their own yuv420p planes in
// a BT.709 video-range output: yuv420p (8 bits, video range, no alpha), even
// sides, and BT.709 or BT.601 (tagged so, or untagged: BT.709 above 576 lines
// or 1,024 columns, as the RGBA frames read it, else BT.601).
[[nodiscard]] bool planar_decodable(const VideoProbe& probe);

// Bytes of a yuv420p frame: width x height + 2 x ceil(width / 2) x ceil(height / 2).
[[nodiscard]] std::expected<std::size_t, std::string> planar_frame_size(std::uint32_t width, std::uint32_t height);

// Starts a pooled decoder of `path` at the frame of `seconds` ahead of its
// first request, its reader thread reading on, so that a clip about to begin
// finds its frames decoded. Nothing happens when the file already has a pooled
// decoder (another clip may be reading it) or the frame is cached: false.
// Messages as decode_frame_at's.
[[nodiscard]] std::expected<bool, std::string> prepare_decoder_at(const std::filesystem::path& path, double seconds,
                                                                  bool planar = false);

// How "invalid seek time: " writes a time: the shortest decimal that reads
// back to the same value, without exponent or ".0" ("-1", "-0.5", "NaN",
// "inf", "-inf").
[[nodiscard]] std::string seek_time_text(double seconds);

// The frame nearest to `seconds` at `fps` (30 when fps is not above 0):
// halves away from zero, saturated to the signed 64-bit range.
[[nodiscard]] std::int64_t frame_index_at(double seconds, double fps);

// The "-ss" value of a decoder starting at `start` (below 0: 0) at `fps` (30
// when not above 0): start / fps with exactly six decimals ("1.501500").
[[nodiscard]] std::string decoder_seek_text(std::int64_t start, double fps);

// The lower steps of decode_frame_at, public for tests and tools.

// A decoder's reader thread: it reads the frames that follow into buffers
// ahead of their request (at most kDecoderFramesAhead waiting), so that
// ffmpeg decodes the next frame while the caller uses this one.
struct FrameReadAhead;
inline constexpr std::size_t kDecoderFramesAhead = 2;

struct FrameDecoder {
  process::ChildProcess process;
  PixelBuffer scratch;                    // frames read and thrown away
  std::unique_ptr<FrameReadAhead> ahead;  // started by the first frame read
  double fps = 30.0;
  std::int64_t next_frame = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool planar = false;  // yuv420p frames

  FrameDecoder();
  FrameDecoder(FrameDecoder&&) noexcept;
  FrameDecoder& operator=(FrameDecoder&&) noexcept;
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;
  // Terminates ffmpeg and waits for it (errors ignored), closes its pipes.
  ~FrameDecoder();
};

// Sources of at most this many pixels are decoded with kFewDecoderThreads
// threads (ffmpeg's "-threads"); larger ones with ffmpeg's own choice.
inline constexpr std::uint64_t kFewThreadsPixels = std::uint64_t{1920} * 1088;
inline constexpr int kFewDecoderThreads = 4;

[[nodiscard]] std::expected<FrameDecoder, std::string> spawn_frame_decoder(const std::filesystem::path& path,
                                                                           const VideoProbe& probe, std::int64_t start,
                                                                           bool planar = false);
// Reads and drops `count` frames (nothing below 1); frames consumed before a
// failure stay counted in next_frame. Once the decoder's reader thread runs,
// both take their frames from it.
[[nodiscard]] std::expected<void, std::string> skip_decoder_frames(FrameDecoder& decoder, std::int64_t count);
// The next frame; next_frame is unchanged on failure.
[[nodiscard]] std::expected<DecodedFrame, std::string> read_decoder_frame(FrameDecoder& decoder);

// Stores a frame in the frame cache and applies its limits. Never fails.
void cache_decoded_frame(const FrameKey& key, std::shared_ptr<const DecodedFrame> frame);
// Gives the pixels of a frame the cache let go of to the buffer pool when no
// one else holds them.
void release_cached_frame(std::shared_ptr<const DecodedFrame> frame);

// Observations for tests and benchmarks.
struct FrameCacheStats {
  std::size_t frames = 0;
  std::uint64_t bytes = 0;
};
[[nodiscard]] FrameCacheStats frame_cache_stats();
[[nodiscard]] bool frame_cache_contains(const FrameKey& key);
[[nodiscard]] std::size_t frame_buffer_pool_size();
// The pooled decoders' files and positions, least recently used first.
struct PooledDecoderInfo {
  MediaFileKey file;
  std::int64_t next_frame = 0;
  pid_t pid = -1;
};
[[nodiscard]] std::vector<PooledDecoderInfo> decoder_pool_snapshot();
// Empties the frame cache and the buffer pool; reset_frame_decoding_state also
// the decoder pool (terminating its decoders). For tests and benchmarks that
// need a cold start.
void reset_frame_cache();
void reset_frame_decoding_state();

}  // namespace zelvane::media_decode
