#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "zelvane/media_decode/process.h"
#include "zelvane/media_decode/tool_location.h"
#include "zelvane/media_io/media_io.h"

namespace zelvane::media_io {
namespace {

namespace md = zelvane::media_decode;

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
// length as a pipe or a reader delivers them, averaged to mono frame by frame. Keeps at most `limit` frames; a
// trailing partial frame is dropped, as downmix_to_mono does.
class MonoStream {
 public:
  MonoStream(std::uint32_t channels, std::uint64_t limit)
      : channels_(std::max<std::uint32_t>(1, channels)), frame_bytes_(channels_ * sizeof(float)), limit_(limit) {}

  void reserve(std::uint64_t frames) {
    // Only a hint: a container may overstate its duration.
    constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 28;
    try {
      mono_.reserve(static_cast<std::size_t>(std::min({frames, limit_, kMaxReserve})));
    } catch (const std::exception&) {
    }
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

  std::vector<float> take() { return std::move(mono_); }

 private:
  void add_frames(const char* data, std::size_t frames) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit_ - mono_.size()));
    if (room == 0) return;
    if (channels_ == 1) {
      const std::size_t at = mono_.size();
      mono_.resize(at + room);
      std::memcpy(mono_.data() + at, data, room * sizeof(float));
      return;
    }
    // The pipe's bytes carry no float alignment.
    scratch_.resize(room * channels_);
    std::memcpy(scratch_.data(), data, room * frame_bytes_);
    for (std::size_t f = 0; f < room; ++f) mono_.push_back(mono_of_frame(scratch_.data() + f * channels_, channels_));
  }

  std::size_t channels_;
  std::size_t frame_bytes_;
  std::uint64_t limit_;
  std::string pending_;
  std::vector<float> scratch_;
  std::vector<float> mono_;
};

ClipAudio finish(std::vector<float> mono, double rate) {
  ClipAudio audio;
  audio.samples = std::move(mono);
  audio.sample_rate = rate;
  audio.duration_seconds = rate > 0 ? static_cast<double>(audio.samples.size()) / rate : 0.0;
  return audio;
}

// The containers read in-process; everything else goes to ffmpeg.
bool read_in_process(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
      return true;
    default:
      return false;
  }
}

std::expected<ClipAudio, std::string> read_sndfile(SNDFILE* file, const SF_INFO& info, const std::string& path,
                                                   const DecodeOptions& options) {
  const auto channels = static_cast<std::uint32_t>(std::max(1, info.channels));
  const double rate = info.samplerate > 0 ? static_cast<double>(info.samplerate) : 0.0;
  std::uint64_t left = frame_limit(options, rate);
  MonoStream mono(channels, left);
  if (info.frames > 0) mono.reserve(static_cast<std::uint64_t>(info.frames));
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
  return finish(mono.take(), rate);
}

// The last non-empty line of a tool's standard error, without the "file:PATH: "
// that ffmpeg puts before messages about its input.
std::string last_line(std::string_view err, const std::string& input) {
  std::string_view line;
  while (!err.empty()) {
    const auto end = err.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) break;
    err = err.substr(0, end + 1);
    const auto start = err.find_last_of('\n');
    line = start == std::string_view::npos ? err : err.substr(start + 1);
    if (!line.empty()) break;
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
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
};


// Runs a located tool to its end with both output streams captured.
std::expected<md::CapturedRun, std::string> capture_tool(const char* variable, std::string_view tool,
                                                         std::vector<std::string> args,
                                                         std::function<void(std::string_view)> stdout_sink = {}) {
  md::SpawnRequest request;
  request.program = md::resolve_tool_path(variable, tool);
  request.args = std::move(args);
  request.stdout_mode = md::OutputMode::Pipe;
  request.stderr_mode = md::OutputMode::Pipe;
  md::CaptureOptions capture;
  capture.stderr_limit = kStderrLimit;
  capture.stdout_sink = std::move(stdout_sink);
  return md::run_and_capture(std::move(request), capture);
}

// Seconds as ffmpeg reads them, whatever the process locale.
std::string seconds_text(double seconds) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::expected<ProbedStream, std::string> probe_stream(const std::string& path, const std::string& input) {
  auto run = capture_tool("FFPROBE_PATH", "ffprobe",
                          {"-v", "error", "-select_streams", "a", "-show_entries",
                           "stream=index,codec_name,sample_rate,channels,duration:stream_disposition=default", "-of",
                           "json",
                           input});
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
    return std::unexpected("no audio track in " + path);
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
  out.index = chosen->value("index", 0);
  if (const auto c = chosen->find("codec_name"); c != chosen->end() && c->is_string()) out.codec = c->get<std::string>();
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
  if (out.codec.empty() || out.codec == "none" || out.codec == "unknown") return std::unexpected(unsupported_codec(path));
  return out;
}

std::expected<ClipAudio, std::string> decode_with_ffmpeg(const std::string& path, const DecodeOptions& options) {
  // "file:" keeps a name that begins with "-" or holds a protocol prefix a plain path.
  const std::string input = "file:" + path;
  auto stream = probe_stream(path, input);
  if (!stream) return std::unexpected(std::move(stream).error());

  std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-i", input,
                                "-map", "0:" + std::to_string(stream->index)};
  const std::uint64_t keep_frames = frame_limit(options, stream->rate);
  if (options.max_seconds && stream->rate > 0) {
    // A little past the limit, cut exactly below.
    args.insert(args.end(), {"-t", seconds_text(*options.max_seconds + 0.25)});
  }
  args.insert(args.end(), {"-f", "f32le", "-acodec", "pcm_f32le", "pipe:1"});
  // Averaged to mono as the bytes arrive: the interleaved signal is never held whole.
  MonoStream mono(stream->channels, keep_frames);
  if (stream->duration > 0 && stream->rate > 0) {
    mono.reserve(static_cast<std::uint64_t>(std::min(std::ceil(stream->duration * stream->rate) + 1.0, 1.8e19)));
  }
  auto run = capture_tool("FFMPEG_PATH", "ffmpeg", std::move(args), [&](std::string_view bytes) { mono.add(bytes); });
  if (!run) return std::unexpected("decode " + path + ": failed to run ffmpeg: " + run.error());
  if (!run->status.success()) {
    const std::string cause = last_line(run->err, input);
    if (cause.find("Decoder") != std::string::npos && cause.find("not found") != std::string::npos) {
      return std::unexpected(unsupported_codec(path));
    }
    return std::unexpected("decode " + path + ": " + (cause.empty() ? "ffmpeg failed (" + run->status.text() + ")" : cause));
  }
  return finish(mono.take(), stream->rate);
}

}  // namespace

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint32_t channels) {
  const std::size_t c = std::max<std::uint32_t>(1, channels);
  const std::size_t frames = interleaved.size() / c;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) mono[f] = mono_of_frame(interleaved.data() + f * c, c);
  return mono;
}

std::expected<ClipAudio, std::string> decode_audio_file(const std::string& path, const DecodeOptions& options) {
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
      auto audio = read_sndfile(file, info, path, options);
      sf_close(file);
      ::close(fd);
      return audio;
    }
    sf_close(file);
  }
  ::close(fd);
  return decode_with_ffmpeg(path, options);
}

}  // namespace zelvane::media_io
