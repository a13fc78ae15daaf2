#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "zelvane/base/utf8.h"
#include "zelvane/media_io/media_io.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::media_io {
namespace {


constexpr std::size_t kReadFrames = 16384;
constexpr std::size_t kStderrLimit = 64 * 1024;

std::string unsupported_codec(const std::string& path) {
  return "unsupported codec in " + path + ": unsupported feature: core (codec): unsupported audio codec";
}

// Frames to keep under a limit of seconds at `rate` (none: everything).
std::uint64_t frame_limit(const DecodeOptions& options, double rate) {
  if (!options.max_seconds || !(rate > 0)) return std::numeric_limits<std::uint64_t>::max();
  const double frames = std::ceil(*options.max_seconds * rate);
  if (!(frames >= 0)) return 0;
  if (frames >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// One frame's channel values added left to right in single precision from
// -0.0, divided by the channel count.
inline float mono_of_frame(const float* frame, std::size_t channels) {
  float sum = -0.0f;
  for (std::size_t k = 0; k < channels; ++k) sum += frame[k];
  return sum / static_cast<float>(channels);
}

// Interleaved 32-bit float samples (host order) as bytes, in pieces of any
// length as a pipe or a reader delivers them, averaged to mono frame by frame
// and handed to the sink. Keeps at most `limit` frames; a trailing partial
// frame is dropped, as downmix_to_mono does.
class MonoStream {
 public:
  MonoStream(std::uint32_t channels, std::uint64_t limit, const MonoSink& sink)
      : channels_(std::max<std::uint32_t>(1, channels)),
        frame_bytes_(channels_ * sizeof(float)),
        limit_(limit),
        sink_(sink) {}

  void expect(std::uint64_t frames) const {
    if (sink_.expect) sink_.expect(std::min(frames, limit_));
  }

  void add(std::string_view bytes) {
    if (!pending_.empty()) {
      const std::size_t take = std::min(bytes.size(), frame_bytes_ - pending_.size());
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.size() < frame_bytes_) return;
      add_frames(pending_.data(), 1);
      pending_.clear();
    }
    const std::size_t frames = bytes.size() / frame_bytes_;
    add_frames(bytes.data(), frames);
    pending_.assign(bytes.substr(frames * frame_bytes_));
  }

  [[nodiscard]] std::uint64_t count() const { return count_; }

 private:
  void add_frames(const char* data, std::size_t frames) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit_ - count_));
    if (room == 0) return;
    count_ += room;
    // The bytes carry no float alignment.
    scratch_.resize(room * channels_);
    std::memcpy(scratch_.data(), data, room * frame_bytes_);
    if (channels_ > 1) {
      for (std::size_t f = 0; f < room; ++f) scratch_[f] = mono_of_frame(scratch_.data() + f * channels_, channels_);
    }
    sink_.take(std::span<const float>(scratch_.data(), room));
  }

  std::size_t channels_;
  std::size_t frame_bytes_;
  std::uint64_t limit_;
  const MonoSink& sink_;
  std::uint64_t count_ = 0;
  std::string pending_;
  std::vector<float> scratch_;
};

StreamedAudio finish(std::uint64_t count, double rate) {
  return StreamedAudio{rate, count, rate > 0 ? static_cast<double>(count) / rate : 0.0};
}

// The containers read in-process; everything else goes to ffmpeg.
bool read_in_process(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG: return true;
    default: return false;
  }
}

std::expected<StreamedAudio, std::string> read_sndfile(SNDFILE* file, const SF_INFO& info, const std::string& path,
                                                       const MonoSink& sink, const DecodeOptions& options) {
  const auto channels = static_cast<std::uint32_t>(std::max(1, info.channels));
  const double rate = info.samplerate > 0 ? static_cast<double>(info.samplerate) : 0.0;
  std::uint64_t left = frame_limit(options, rate);
  MonoStream mono(channels, left, sink);
  if (info.frames > 0) mono.expect(static_cast<std::uint64_t>(info.frames));
  std::vector<float> chunk(kReadFrames * channels);
  while (left > 0) {
    const auto want = static_cast<sf_count_t>(std::min<std::uint64_t>(kReadFrames, left));
    const sf_count_t got = sf_readf_float(file, chunk.data(), want);
    if (got <= 0) break;
    mono.add(std::string_view(reinterpret_cast<const char*>(chunk.data()),
                              static_cast<std::size_t>(got) * channels * sizeof(float)));
    left -= static_cast<std::uint64_t>(got);
  }
  if (const int err = sf_error(file); err != SF_ERR_NO_ERROR) {
    return std::unexpected("read " + path + ": " + sf_error_number(err));
  }
  return finish(mono.count(), rate);
}

// The last non-empty line of a tool's standard error, without the "file:PATH: "
// that ffmpeg puts before messages about its input.
std::string last_line(std::string_view err, const std::string& input) {
  std::string_view line = base::last_line(err);
  const std::string prefix = input + ": ";
  if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
  return std::string(line);
}

struct ProbedStream {
  int index = 0;
  std::string codec;
  double rate = 0.0;
  std::uint32_t channels = 1;
  double duration = 0.0;  // as the container states it; 0 when unknown
  bool first = true;      // the first audio stream (ffmpeg's "0:a:0")
};


// Runs a located tool to its end with both output streams captured.
std::expected<process::CapturedRun, std::string> capture_tool(const char* variable, std::string_view tool,
                                                              std::vector<std::string> args) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path(variable, tool);
  request.args = std::move(args);
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  process::CaptureOptions capture;
  capture.stderr_limit = kStderrLimit;
  return process::run_and_capture(std::move(request), capture);
}

// Seconds as ffmpeg reads them, whatever the process locale.
std::string seconds_text(double seconds) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::expected<ProbedStream, std::string> probe_stream(const std::string& path, const std::string& input) {
  auto run = capture_tool(
      "FFPROBE_PATH", "ffprobe",
      {"-v", "error", "-select_streams", "a", "-show_entries",
       "stream=index,codec_name,sample_rate,channels,duration:stream_disposition=default", "-of", "json", input});
  if (!run) return std::unexpected("probe " + path + ": failed to run ffprobe: " + run.error());
  if (!run->status.success()) {
    std::string cause = last_line(run->err, input);
    if (cause.empty()) cause = "ffprobe failed (" + run->status.text() + ")";
    return std::unexpected("probe " + path + ": " + cause);
  }
  const auto doc = nlohmann::json::parse(run->out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("probe " + path + ": unreadable ffprobe answer");
  const auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array() || streams->empty()) {
    return std::unexpected(no_audio_track_message(path));
  }
  const nlohmann::json* chosen = &streams->front();
  for (const auto& s : *streams) {
    const auto d = s.find("disposition");
    if (d != s.end() && d->is_object() && d->value("default", 0) == 1) {
      chosen = &s;
      break;
    }
  }
  ProbedStream out;
  out.first = chosen == &streams->front();
  out.index = chosen->value("index", 0);
  if (const auto c = chosen->find("codec_name"); c != chosen->end() && c->is_string())
    out.codec = c->get<std::string>();
  if (const auto r = chosen->find("sample_rate"); r != chosen->end()) {
    if (r->is_string()) {
      const double v = std::strtod(r->get<std::string>().c_str(), nullptr);
      out.rate = std::isfinite(v) && v > 0 ? v : 0.0;
    } else if (r->is_number()) {
      out.rate = std::max(0.0, r->get<double>());
    }
  }
  if (const auto c = chosen->find("channels"); c != chosen->end() && c->is_number_integer()) {
    out.channels = static_cast<std::uint32_t>(std::max<std::int64_t>(1, c->get<std::int64_t>()));
  }
  if (const auto d = chosen->find("duration"); d != chosen->end() && d->is_string()) {
    const double v = std::strtod(d->get<std::string>().c_str(), nullptr);
    out.duration = std::isfinite(v) && v > 0 ? v : 0.0;
  }
  if (out.codec.empty() || out.codec == "none" || out.codec == "unknown")
    return std::unexpected(unsupported_codec(path));
  return out;
}

// ffmpeg writing one audio stream ("0:a:0", "0:3") of `input` as interleaved
// f32le to a pipe, its standard error piped too.
std::expected<process::ChildProcess, std::string> spawn_pcm_decoder(const std::string& input, const std::string& stream,
                                                                    const DecodeOptions& options) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = {"-nostdin", "-hide_banner", "-v", "error", "-i", input, "-map", stream};
  // A little past the limit, cut exactly when read.
  if (options.max_seconds) request.args.insert(request.args.end(), {"-t", seconds_text(*options.max_seconds + 0.25)});
  request.args.insert(request.args.end(), {"-f", "f32le", "-acodec", "pcm_f32le", "pipe:1"});
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  // A larger pipe lets ffmpeg run further ahead of the reader between wake-ups.
  request.pipe_bytes = 1 << 20;
  return process::spawn_process(request);
}

std::expected<StreamedAudio, std::string> decode_with_ffmpeg(const std::string& path, const MonoSink& sink,
                                                             const DecodeOptions& options) {
  const std::string input = process::file_input_word(path);
  // Started on the first audio stream before the probe has answered, so that
  // the two start-ups overlap; it waits on its pipe until it is read. Dropping
  // it (a probe failure, another default stream) kills and reaps it.
  auto decoder = spawn_pcm_decoder(input, "0:a:0", options);
  auto stream = probe_stream(path, input);
  if (!stream) return std::unexpected(std::move(stream).error());
  // Without a rate nothing is cut below, so nothing may be cut by ffmpeg either.
  if (!stream->first || (options.max_seconds && !(stream->rate > 0))) {
    DecodeOptions whole = options;
    if (!(stream->rate > 0)) whole.max_seconds.reset();
    decoder = process::ChildProcess();
    decoder = spawn_pcm_decoder(input, "0:" + std::to_string(stream->index), whole);
  }
  if (!decoder) return std::unexpected("decode " + path + ": failed to run ffmpeg: " + decoder.error());

  // Averaged to mono as the bytes arrive: the interleaved signal is never held whole.
  MonoStream mono(stream->channels, frame_limit(options, stream->rate), sink);
  if (stream->duration > 0 && stream->rate > 0) {
    mono.expect(static_cast<std::uint64_t>(std::min(std::ceil(stream->duration * stream->rate) + 1.0, 1.8e19)));
  }
  process::CaptureOptions capture;
  capture.stderr_limit = kStderrLimit;
  capture.stdout_sink = [&](std::string_view bytes) { mono.add(bytes); };
  auto run = process::capture_child(std::move(*decoder), capture);
  if (!run) return std::unexpected("decode " + path + ": failed to run ffmpeg: " + run.error());
  if (!run->status.success()) {
    const std::string cause = last_line(run->err, input);
    if (cause.find("Decoder") != std::string::npos && cause.find("not found") != std::string::npos) {
      return std::unexpected(unsupported_codec(path));
    }
    return std::unexpected("decode " + path + ": " +
                           (cause.empty() ? "ffmpeg failed (" + run->status.text() + ")" : cause));
  }
  return finish(mono.count(), stream->rate);
}

}  // namespace

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint32_t channels) {
  const std::size_t c = std::max<std::uint32_t>(1, channels);
  const std::size_t frames = interleaved.size() / c;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) mono[f] = mono_of_frame(interleaved.data() + f * c, c);
  return mono;
}

std::expected<StreamedAudio, std::string> decode_audio_stream(const std::string& path, const MonoSink& sink,
                                                              const DecodeOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected("open " + path + ": " + std::strerror(EISDIR));
  }
  SF_INFO info{};
  // The descriptor stays ours: libsndfile closes it on some failures only.
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (file != nullptr) {
    if (read_in_process(info.format)) {
      auto audio = read_sndfile(file, info, path, sink, options);
      sf_close(file);
      ::close(fd);
      return audio;
    }
    sf_close(file);
  }
  ::close(fd);
  return decode_with_ffmpeg(path, sink, options);
}

std::string no_audio_track_message(std::string_view path) { return "no audio track in " + std::string(path); }

std::expected<ClipAudio, std::string> decode_audio_file(const std::string& path, const DecodeOptions& options) {
  ClipAudio audio;
  MonoSink sink;
  sink.expect = [&](std::uint64_t samples) {
    // Only a hint: a container may overstate its length.
    constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 28;
    try {
      audio.samples.reserve(static_cast<std::size_t>(std::min(samples, kMaxReserve)));
    } catch (const std::exception&) {
    }
  };
  sink.take = [&](std::span<const float> samples) {
    audio.samples.insert(audio.samples.end(), samples.begin(), samples.end());
  };
  auto streamed = decode_audio_stream(path, sink, options);
  if (!streamed) return std::unexpected(std::move(streamed).error());
  audio.sample_rate = streamed->sample_rate;
  audio.duration_seconds = streamed->duration_seconds;
  return audio;
}

}  // namespace zelvane::media_io
