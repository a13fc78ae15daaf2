#pragma once
// Audio of media files as mono samples, their loudness envelopes and the
// offsets that line up several recordings of one scene.
//
// Vocabulary
//   ClipAudio   the default audio track of one file, decoded whole (or up to a
//               limit) and averaged to one channel: 32-bit float samples at the
//               file's own rate (nothing is resampled).
//   Envelope    a signal cut into equal buckets, each the square root of the
//               largest mean square among its 20 ms windows.
//   offsets     one per file, in seconds against the first file: a positive
//               offset d means the same sound comes d seconds later there.
//
// Decoding: WAV, FLAC and Ogg are read in-process (chosen by content, not by
// name); any other container (MP4/AAC, MP3, ...) is probed with ffprobe and
// decoded by ffmpeg as raw 32-bit floats at the stream's own rate and channel
// count. Either way the samples are averaged to mono as they are read, so only
// the mono signal is ever held whole. ffmpeg and ffprobe are located afresh on every
// call (FFMPEG_PATH, FFPROBE_PATH, the tool folder, PATH).
//
// Failure texts (the path as given):
//   "open PATH: REASON"                the file cannot be opened (the system's reason)
//   "probe PATH: CAUSE"                neither reader understands the file
//   "no audio track in PATH"
//   "unsupported codec in PATH: unsupported feature: core (codec): unsupported audio codec"
//   "decode PATH: LAST STDERR LINE"    ffmpeg failed while decoding
//   "read PATH: CAUSE"                 reading failed half-way
//
// Everything here is stateless and thread-safe; each call opens, reads and
// closes its files (and may start ffprobe and ffmpeg, one at a time).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::media_io {

struct ClipAudio {
  std::vector<float> samples;     // mono, in decoding order, nominally in [-1, 1]
  double sample_rate = 0.0;       // Hz as the stream states it; 0 when it states none
  double duration_seconds = 0.0;  // samples.size() / sample_rate; 0 when the rate is 0
};

struct DecodeOptions {
  // Stop after this many seconds of audio (at the stream's rate); none: whole file.
  std::optional<double> max_seconds;
};

// The file's default audio track as mono samples, or one of the texts above.
[[nodiscard]] std::expected<ClipAudio, std::string> decode_audio_file(const std::string& path,
                                                                      const DecodeOptions& options = {});

// The failure text of a file that holds no audio track ("no audio track in PATH").
[[nodiscard]] std::string no_audio_track_message(std::string_view path);

// Where decode_audio_stream puts the mono samples: `expect` (optional) hears
// the number of samples the container announces, before any arrive; `take`
// gets them in order, in pieces of any length.
struct MonoSink {
  std::function<void(std::uint64_t samples)> expect;
  std::function<void(std::span<const float> samples)> take;
};

struct StreamedAudio {
  double sample_rate = 0.0;  // as in ClipAudio
  std::uint64_t sample_count = 0;
  double duration_seconds = 0.0;
};

// decode_audio_file without holding the signal: the same samples, handed to
// `sink` as they are decoded, and the same messages. After a failure the
// sink may have had some of the samples.
[[nodiscard]] std::expected<StreamedAudio, std::string> decode_audio_stream(const std::string& path,
                                                                            const MonoSink& sink,
                                                                            const DecodeOptions& options = {});

// floor(len / channels) mono samples: each whole frame's values added left to
// right in single precision from -0.0, divided by the channel count. A trailing
// partial frame is dropped. channels >= 1 (0 counts as 1).
[[nodiscard]] std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint32_t channels);

struct SampleRange {
  std::uint64_t start = 0;  // first sample
  std::uint64_t end = 0;    // one past the last; start >= end is an empty range
};

// One value per range: the square root of the largest mean square among its
// windows of max(1, floor(rate * 0.02)) samples (the last one cut at the
// range's end). An empty range gives 0; an end past the samples is cut there.
[[nodiscard]] std::vector<float> waveform_peaks(std::span<const float> samples, std::uint32_t sample_rate,
                                                std::span<const SampleRange> ranges);

struct Envelope {
  std::vector<float> peaks;  // one per bucket
  std::uint64_t sample_count = 0;
  std::uint64_t bucket_count = 0;  // at least 1
  std::uint32_t sample_rate = 0;   // as passed
};

// max(1, buckets) equal buckets over the samples; bucket i covers
// [floor(i*n/N), floor((i+1)*n/N)), so buckets may be empty (value 0) when N > n.
[[nodiscard]] Envelope rms_envelope(std::span<const float> samples, std::uint32_t sample_rate, std::uint64_t buckets);

// The envelope multicam sync compares: the first 30 seconds of the audio in
// 50 ms buckets (max(1, ceil(L / hop)) of them), sample rate truncated to 32
// bits. Audio without samples gives no peaks, no buckets and sample count 0.
[[nodiscard]] Envelope multicam_envelope(const ClipAudio& audio);

// Offsets of every file against the first, by normalised cross-correlation of
// their envelopes over lags -M..+M envelope steps, M = round(maxLag / 0.05)
// clamped to [1, 2^31 - 1] (NaN: 1). The best score wins, the most negative lag
// on ties. Fewer than two paths: one 0.0 each, nothing decoded. A file or
// reference whose envelope is empty or all zeros gives 0.0. Only the first 30
// seconds of each file are decoded. The first file that fails to decode fails
// the call with its message.
[[nodiscard]] std::expected<std::vector<double>, std::string> multicam_sync(const std::vector<std::string>& paths,
                                                                            double max_lag_seconds);

}  // namespace zelvane::media_io
