#pragma once
// The picture size, frame rate and duration of a video file, read from
// ffprobe's JSON report, and the process-wide probe cache.
//
// Vocabulary
//   VideoProbe    the picture a file's frames are decoded to and how: width
//                 and height as displayed (never 0; a display rotation of a
//                 quarter turn swaps the coded sides), the decoding rate (fps,
//                 0 when no rate could be read), duration in seconds (0 when
//                 none was given), the stream's colour matrix as ffprobe names
//                 it ("bt709", "smpte170m"; empty when untagged or "unknown"),
//                 and what the decoder needs: the stream, its turn upright, its
//                 alpha, its decoder, whether it is one still picture and
//                 whether its container seeks reliably. Built once, then
//                 shared read-only by the cache and every caller.
//   MediaFileKey  one version of a file: its path, last-write time in whole
//                 seconds since 1970 and size. Keys the probe cache, the frame
//                 cache and the decoder pool, so a file rewritten on disk is
//                 probed and decoded afresh.
//   probe cache   one entry per path: storing a probe for a path first drops
//                 every entry of that path. No size limit; never written out.
//
// The stream: the first whose codec_type is "video" and that is not an
// attached picture (cover art); when there is none, the first attached
// picture, as a still. Only that stream is examined.
//
// The decoding rate: r_frame_rate, else avg_frame_rate; but avg_frame_rate
// when r_frame_rate is above 210 and avg_frame_rate below 70 (a variable-rate
// recording whose r_frame_rate is its time base, 600 or 90000), as ffmpeg
// itself takes it. The decoder gives its frames at exactly this rate, so that
// frame n stands at n / fps seconds whatever the file's own timestamps.
//
// The turn upright: from the stream's "Display Matrix" side data (its matrix,
// else its rotation), else from an old "rotate" tag, as ffmpeg turns a frame
// when it autorotates: a quarter turn either way (mirrored where the matrix
// says so), a half turn, a flip; other angles are not turned. A still's turn
// is that of its frame (a photo's EXIF orientation), read by
//   -v quiet -print_format json -select_streams STREAM -show_frames
//   -read_intervals %+#1 -show_entries frame=side_data_list PATH
// when the stream itself has none.
//
// probe_video_file (check, key, cached probe) is the road for callers; the
// frame decoder uses probe_video_cached with the key it already built, proxy
// jobs call run_ffprobe (no cache). A caller that runs ffprobe itself and
// wants more of the report than the picture (every stream, the container's
// duration) reads it with read_ffprobe_report, the same reading.
//
// ffprobe is started anew for every uncached probe, located by
// resolve_tool_path("FFPROBE_PATH", "ffprobe") just before, with
//   -v quiet -print_format json -show_format -show_streams PATH
// and waited for without a time limit. Its report is read from its text by the
// project model's reading engine: unknown keys are ignored, a declared key
// given twice fails ("duplicate field"), value kinds are strict.
//
// Messages (each followed by its cause where shown):
//   "video file not found: " PATH            (missing, not a regular file)
//   "cannot stat " PATH ": " ERROR           (media_file_key)
//   "failed to run ffprobe: " ERROR
//   "ffprobe failed for " PATH ": " STDERR   (non-zero exit; stderr trimmed)
//   "ffprobe stdout was not valid UTF-8: " ERROR
//   "invalid ffprobe JSON: " READER-MESSAGE
//   "ffprobe JSON has no video stream"
//   "video stream width out of range: " N, "video stream height out of range: " N
//   "video stream has zero width or height"
//
// Thread-safety: every function may be called from any thread. The cache's
// mutex is held only for a lookup or a store, never while ffprobe runs; two
// threads missing on one key both probe and the later store wins.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::media_decode {

// How a coded picture is turned to stand as displayed; each names the
// ffmpeg filter that does it.
enum class Orientation : std::uint8_t {
  upright,
  clockwise,                 // "transpose=clock": a quarter turn clockwise
  counterclockwise,          // "transpose=cclock"
  clockwise_flipped,         // "transpose=clock_flip": transposed
  counterclockwise_flipped,  // "transpose=cclock_flip": the other diagonal
  half_turn,                 // "hflip,vflip"
  mirrored,                  // "hflip"
  flipped,                   // "vflip"
};

// The filter that turns the picture upright ("transpose=clock"); empty when upright.
[[nodiscard]] std::string_view orientation_filter(Orientation orientation);
// Whether the turn swaps the picture's sides.
[[nodiscard]] bool swaps_sides(Orientation orientation);

struct VideoProbe {
  std::uint32_t width = 0;   // as displayed
  std::uint32_t height = 0;  // as displayed
  double fps = 0.0;          // the decoding rate
  double duration = 0.0;
  std::string color_space;
  std::string pixel_format;  // ffprobe's pix_fmt ("yuv420p"); empty when not given
  // The decoding rate as the decoder's rate filter takes it ("30000/1001",
  // "25"); empty when fps is 0.
  std::string rate{};
  std::uint32_t stream_index = 0;  // the stream's index in the file ("-map 0:N")
  Orientation orientation = Orientation::upright;
  // Its frames carry alpha: a pixel format with alpha, or VP8 / VP9 whose
  // alpha is a side stream ("alpha_mode" 1).
  bool alpha = false;
  // The decoder to name before the input ("libvpx-vp9" for VP9 with alpha,
  // which ffmpeg's own VP9 decoder drops); empty: ffmpeg's choice.
  std::string decoder{};
  // One picture for every time: an attached picture (an audio file's cover),
  // or a file of an image format.
  bool still = false;
  // The container's seeks may land after the keyframe before the wanted time
  // (MPEG transport and program streams, raw elementary streams): a decoder
  // starts a few seconds earlier and reads on.
  bool imprecise_seek = false;
  bool operator==(const VideoProbe&) const = default;
};

// One version of a file on disk. Paths compare component by component: a
// repeated "/" and "." components after the first are ignored ("a//./b" equals
// "a/b", "./a" does not equal "a"); every name compares byte for byte.
class MediaFileKey {
 public:
  MediaFileKey() = default;
  MediaFileKey(std::filesystem::path path, std::uint64_t mtime_secs, std::uint64_t size);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::uint64_t mtime_secs() const { return mtime_secs_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // Whether both name the same path, ignoring time and size.
  [[nodiscard]] bool same_path(const MediaFileKey& other) const { return comparand_ == other.comparand_; }
  [[nodiscard]] std::size_t hash() const;

  friend bool operator==(const MediaFileKey& a, const MediaFileKey& b) {
    return a.mtime_secs_ == b.mtime_secs_ && a.size_ == b.size_ && a.comparand_ == b.comparand_;
  }

 private:
  std::filesystem::path path_;
  std::string comparand_;  // the path's components joined by "/", for equality and hashing
  std::uint64_t mtime_secs_ = 0;
  std::uint64_t size_ = 0;
};

struct MediaFileKeyHash {
  std::size_t operator()(const MediaFileKey& key) const { return key.hash(); }
};

// The key of the file at `path` (links followed; a last-write time before
// 1970 gives 0). Fails with "cannot stat " + path + ": " + the system's text.
[[nodiscard]] std::expected<MediaFileKey, std::string> media_file_key(const std::filesystem::path& path);

// A rate text ("30000/1001", "25", " 24 / 1 "): a finite value above 0, or
// none for "", "0/0", "N/A", a zero (below machine epsilon) denominator, a
// word or a value that is not positive.
[[nodiscard]] std::optional<double> parse_frame_rate(std::string_view text);

// Reads an ffprobe report: the stream, its rate and turn as above, the
// duration from format.duration.
[[nodiscard]] std::expected<VideoProbe, std::string> parse_ffprobe_json(std::string_view text);

// One stream of a report as it stands, before any stream is chosen.
struct ReportStream {
  std::string codec_type;         // "video", "audio", "data", ...; empty when not given
  std::uint64_t width = 0;        // as coded; 0 when not given
  std::uint64_t height = 0;       // as coded; 0 when not given
  std::string r_frame_rate;       // as written ("30000/1001"); empty when not given
  std::string avg_frame_rate;     // as written; empty when not given
  bool attached_picture = false;  // a cover picture inside a sound file
  bool operator==(const ReportStream&) const = default;
};

// A whole report, read once: every stream in order, the container's duration
// (format.duration read as a finite decimal; none when absent or unreadable)
// and the picture parse_ffprobe_json gives for the same report, or its
// message.
struct FfprobeReport {
  std::vector<ReportStream> streams;
  std::optional<double> duration;
  std::expected<VideoProbe, std::string> video;
};

// Reads an ffprobe report (-show_format -show_streams). Fails only with the
// "invalid ffprobe JSON: " messages; a report without a video stream reads,
// its `video` holding the message.
[[nodiscard]] std::expected<FfprobeReport, std::string> read_ffprobe_report(std::string_view text);

// The turn upright of the first frame in ffprobe's "-show_frames" report: its
// display matrix (a photo's orientation tag, as ffmpeg reads it); upright when
// it has none or there is no frame.
[[nodiscard]] std::expected<Orientation, std::string> parse_ffprobe_frame_turn(std::string_view text);

// Gives the probe the turn `turn` in place of its own, width and height as it shows.
void turn_probe(VideoProbe& probe, Orientation turn);

// Runs ffprobe on `path` (not cached); for a still, a second ffprobe reads
// its one frame's turn (a photo's orientation tag, which no stream shows).
[[nodiscard]] std::expected<VideoProbe, std::string> run_ffprobe(const std::filesystem::path& path);

// The cached probe of `key`'s version of `path`; on a miss runs ffprobe and
// stores the result (a failure is not stored). A poisoned cache is bypassed.
[[nodiscard]] std::expected<std::shared_ptr<const VideoProbe>, std::string> probe_video_cached(
    const std::filesystem::path& path, const MediaFileKey& key);

// Checks that `path` is a regular file ("video file not found: "), builds its
// key and answers from the probe cache.
[[nodiscard]] std::expected<std::shared_ptr<const VideoProbe>, std::string> probe_video_file(
    const std::filesystem::path& path);

}  // namespace zelvane::media_decode
