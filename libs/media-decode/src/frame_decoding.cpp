// Frame decoders (one ffmpeg each), the decoder pool and decode_frame_at.

#include "zelvane/media_decode/frame_decoding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "frame_buffers.h"
#include "zelvane/base/poisonable_lock.h"
#include "zelvane/base/rgba_alpha.h"
#include "zelvane/base/saturating_cast.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::media_decode {

std::expected<std::size_t, std::string> rgba_frame_size(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kMaxPixelCount = 4'611'686'018'427'387'903ULL;  // times 4 still fits in 64 bits
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels > kMaxPixelCount) return std::unexpected(std::string("video dimensions overflow"));
  return static_cast<std::size_t>(pixels * 4);
}

std::expected<std::size_t, std::string> planar_frame_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t chroma = (std::uint64_t{width} + 1) / 2 * ((std::uint64_t{height} + 1) / 2);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels > (std::uint64_t{1} << 62)) return std::unexpected(std::string("video dimensions overflow"));
  return static_cast<std::size_t>(pixels + 2 * chroma);
}

bool planar_decodable(const VideoProbe& probe) {
  if (probe.width == 0 || probe.height == 0 || probe.width % 2 != 0 || probe.height % 2 != 0) return false;
  // 8-bit 4:2:0 of video range only: nothing to convert, no alpha to lose
  // (VP9 says yuv420p and may carry alpha beside).
  if (probe.pixel_format != "yuv420p" || probe.alpha) return false;
  // BT.601 planes are converted to BT.709 as they are decoded.
  return probe.color_space.empty() || probe.color_space == "bt709" || reads_as_bt601(probe);
}

std::expected<void, std::string> fill_from_pipe(int fd, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string stream_ended_text(std::int64_t index, std::uint32_t width, std::uint32_t height, std::string_view cause) {
  return std::string(kStreamEndedAtFrame) + std::to_string(index) + " (" + std::to_string(width) + "x" +
         std::to_string(height) + "): " + std::string(cause);
}

namespace {

std::expected<std::size_t, std::string> frame_size(const FrameDecoder& decoder) {
  return decoder.planar ? planar_frame_size(decoder.width, decoder.height)
                        : rgba_frame_size(decoder.width, decoder.height);
}


// A buffer of `length` bytes: from the pool, else freshly zero-filled. A size
// the machine cannot hold is a message, not an exception.
std::expected<PixelBuffer, std::string> frame_buffer(std::size_t length) {
  if (auto pooled = take_pooled_buffer(length)) return std::move(*pooled);
  try {
    return PixelBuffer(length);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected("cannot allocate a frame buffer of " + std::to_string(length) + " bytes");
}

}  // namespace

struct FrameReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::expected<PixelBuffer, std::string>> frames;  // read, not yet taken; an error ends them
  bool stop = false;
  bool ended = false;  // the reader met the end of the stream or an error
  std::thread thread;

  FrameReadAhead(int fd, std::size_t frame_bytes) {
    thread = std::thread([this, fd, frame_bytes] { run(fd, frame_bytes); });
  }
  ~FrameReadAhead() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
  FrameReadAhead(const FrameReadAhead&) = delete;
  FrameReadAhead& operator=(const FrameReadAhead&) = delete;

  void run(int fd, std::size_t frame_bytes) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || frames.size() < kDecoderFramesAhead; });
        if (stop) return;
      }
      std::expected<PixelBuffer, std::string> frame = frame_buffer(frame_bytes);
      if (frame) {
        if (auto filled = fill_from_pipe(fd, *frame); !filled) frame = std::unexpected(std::move(filled).error());
      }
      const bool failed = !frame;
      {
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
        ended = failed;
      }
      changed.notify_all();
      if (failed) return;
    }
  }

  // The next frame read, waiting for it.
  std::expected<PixelBuffer, std::string> take() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !frames.empty(); });
    auto frame = std::move(frames.front());
    // An error stays for every later request: the stream ended there.
    if (frame) {
      frames.pop_front();
    } else {
      frame = std::unexpected(frame.error());
    }
    lock.unlock();
    changed.notify_all();
    return frame;
  }
};

namespace {

// The decoder's reader thread, started on first use.
FrameReadAhead& read_ahead(FrameDecoder& decoder, std::size_t frame_bytes) {
  if (!decoder.ahead) decoder.ahead = std::make_unique<FrameReadAhead>(decoder.process.stdout_fd(), frame_bytes);
  return *decoder.ahead;
}

struct PoolEntry {
  FrameDecoder decoder;
  MediaFileKey file;
  std::uint64_t last_used = 0;
};

struct DecoderPool {
  std::vector<PoolEntry> entries;  // at most kDecoderPoolMaxDecoders
  std::uint64_t tick = 0;
};

base::PoisonableLock<DecoderPool>& decoder_pool() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* pool = new base::PoisonableLock<DecoderPool>("decoder pool lock poisoned");
  return *pool;
}

void drop_decoder(FrameDecoder& decoder) {
  if (decoder.process.valid()) {
    decoder.process.kill();
    (void)decoder.process.wait();
  }
  // ffmpeg is gone, so a read the reader is blocked in ends; then the pipe closes.
  decoder.ahead.reset();
  decoder.process = process::ChildProcess();
  PixelBuffer().swap(decoder.scratch);
}

constexpr std::string_view kFillFailed = "failed to fill whole buffer";

// Whether the decoder's ffmpeg, its output at an end, exited with success.
bool exited_cleanly(FrameDecoder& decoder) {
  if (!decoder.process.valid()) return false;
  const auto status = decoder.process.wait();
  return status && status->success();
}

// decode_frame_at's decoding after a miss in the frame cache, under the pool
// lock: the frame `index` of `file` from its pooled decoder or a new one.
std::expected<DecodedFrame, std::string> decode_pooled(DecoderPool& pool, const std::filesystem::path& path,
                                                       const MediaFileKey& file, const VideoProbe& probe,
                                                       std::int64_t index, bool planar) {
  const std::uint64_t tick = ++pool.tick;
  auto found = std::find_if(pool.entries.begin(), pool.entries.end(), [&](const PoolEntry& entry) {
    return entry.file == file && entry.decoder.planar == planar;
  });
  if (found == pool.entries.end()) {
    auto decoder = spawn_frame_decoder(path, probe, index, planar);
    if (!decoder) return std::unexpected(std::move(decoder.error()));
    auto frame = read_decoder_frame(*decoder);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (pool.entries.size() >= kDecoderPoolMaxDecoders) {
      const auto oldest = std::min_element(pool.entries.begin(), pool.entries.end(),
                                           [](const auto& a, const auto& b) { return a.last_used < b.last_used; });
      pool.entries.erase(oldest);
    }
    pool.entries.push_back(PoolEntry{std::move(*decoder), file, tick});
    return frame;
  }

  PoolEntry& entry = *found;
  const std::int64_t gap = index - entry.decoder.next_frame;
  const std::int64_t reach = base::saturating_cast<std::int64_t>(std::ceil(entry.decoder.fps));
  const bool reading_on = gap >= 0 && gap <= reach;
  if (!reading_on) {
    auto fresh = spawn_frame_decoder(path, probe, index, planar);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    entry.decoder = std::move(*fresh);
  }
  entry.last_used = tick;
  std::string failure;
  if (auto skipped = skip_decoder_frames(entry.decoder, index - entry.decoder.next_frame); !skipped) {
    failure = std::move(skipped.error());
  } else if (auto frame = read_decoder_frame(entry.decoder)) {
    return frame;
  } else {
    failure = std::move(frame.error());
  }
  // A decoder that gave frames and then met the end of its stream, ffmpeg
  // done without fault: the file has exactly next_frame frames.
  if (reading_on && failure.ends_with(kFillFailed) && exited_cleanly(entry.decoder)) {
    record_frame_count(file, entry.decoder.next_frame);
    return std::unexpected(
        stream_ended_text(entry.decoder.next_frame, entry.decoder.width, entry.decoder.height, kFillFailed));
  }

  // One retry from a fresh start; the first failure's message is dropped.
  auto retry = spawn_frame_decoder(path, probe, index, planar);
  if (!retry) return std::unexpected(std::move(retry.error()));
  entry.decoder = std::move(*retry);
  auto frame = read_decoder_frame(entry.decoder);
  if (!frame) pool.entries.erase(found);
  return frame;
}

}  // namespace

FrameDecoder& FrameDecoder::operator=(FrameDecoder&& other) noexcept {
  if (this != &other) {
    drop_decoder(*this);
    process = std::move(other.process);
    scratch = std::move(other.scratch);
    ahead = std::move(other.ahead);
    fps = other.fps;
    next_frame = other.next_frame;
    width = other.width;
    height = other.height;
    planar = other.planar;
  }
  return *this;
}

FrameDecoder::FrameDecoder() = default;
FrameDecoder::FrameDecoder(FrameDecoder&&) noexcept = default;
FrameDecoder::~FrameDecoder() { drop_decoder(*this); }

namespace {

// Slots a decoder of a file whose seeks may land late starts before the one
// wanted: a few seconds hold the keyframe before it in common streams.
constexpr double kImpreciseSeekPrerollSeconds = 3.0;

std::int64_t preroll_slots(const VideoProbe& probe, double fps) {
  if (!probe.imprecise_seek) return 0;
  return base::saturating_cast<std::int64_t>(std::ceil(kImpreciseSeekPrerollSeconds * fps));
}

}  // namespace

std::string rate_filter(const VideoProbe& probe, std::int64_t slots_after_seek) {
  const double fps = probe.fps > 0.0 ? probe.fps : 30.0;
  char start[64];
  const auto end = std::to_chars(start, start + sizeof start, static_cast<double>(slots_after_seek) / fps,
                                 std::chars_format::fixed, 9);
  return "fps=" + (probe.fps > 0.0 && !probe.rate.empty() ? probe.rate : std::string("30")) +
         ":start_time=" + std::string(start, end.ptr);
}

std::expected<FrameDecoder, std::string> spawn_frame_decoder(const std::filesystem::path& path, const VideoProbe& probe,
                                                             std::int64_t start, bool planar) {
  FrameDecoder decoder;
  decoder.planar = planar;
  decoder.next_frame = start > 0 && !probe.still ? start : 0;
  decoder.fps = probe.fps > 0.0 ? probe.fps : 30.0;
  decoder.width = probe.width;
  decoder.height = probe.height;
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  request.args = {"-hide_banner", "-loglevel", "error"};
  // Frame threads delay the first frame by one frame each: up to 1080p a few
  // threads decode faster than any export encodes, and start sooner.
  if (std::uint64_t{decoder.width} * decoder.height <= kFewThreadsPixels) {
    request.args.insert(request.args.end(), {"-threads", std::to_string(kFewDecoderThreads)});
  }
  if (!probe.decoder.empty()) request.args.insert(request.args.end(), {"-c:v", probe.decoder});
  // The picture is turned by our own filters, as the probe measured it.
  request.args.emplace_back("-noautorotate");
  // The rate filter picks each slot's frame by its timestamp, so the seek
  // only needs to land at or before the wanted frame's keyframe: frames before
  // the slot are decoded and dropped unconverted.
  const std::int64_t first = std::max<std::int64_t>(0, decoder.next_frame - preroll_slots(probe, decoder.fps));
  if (first > 0 && !probe.still) {
    request.args.insert(request.args.end(), {"-noaccurate_seek", "-ss", decoder_seek_text(first, decoder.fps)});
  }
  request.args.insert(request.args.end(), {"-i", process::file_input_word(path.native()), "-map",
                                           "0:" + std::to_string(probe.stream_index)});
  std::string filters = probe.still ? std::string() : rate_filter(probe, decoder.next_frame - first);
  if (auto picture = picture_filters(probe, planar); !picture.empty()) {
    filters += (filters.empty() ? "" : ",") + picture;
  }
  if (!filters.empty()) request.args.insert(request.args.end(), {"-vf", std::move(filters)});
  // A still picture is one frame, whatever its container says of time.
  if (probe.still) request.args.insert(request.args.end(), {"-frames:v", "1"});
  request.args.insert(request.args.end(), {"-f", "rawvideo", "-pix_fmt", planar ? "yuv420p" : "rgba", "pipe:1"});
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Discard;
  // Pooled decoders outlive any one request; they must not outlive us.
  request.die_with_parent = true;
  // Frames of a megabyte or more come through a pipe of that size, in fewer
  // wake-ups; small ones need no more than the default.
  if (std::uint64_t{decoder.width} * decoder.height * 4 >= (1u << 20)) request.pipe_bytes = 1 << 20;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected("failed to spawn ffmpeg: " + child.error());
  decoder.process = std::move(*child);
  if (decoder.process.stdout_fd() < 0) return std::unexpected(std::string("ffmpeg stdout unavailable"));
  return decoder;
}

std::expected<void, std::string> skip_decoder_frames(FrameDecoder& decoder, std::int64_t count) {
  if (count < 1) return {};
  const auto size = frame_size(decoder);
  if (!size) return std::unexpected("ffmpeg stream ended while skipping: " + size.error());
  try {
    decoder.scratch.resize(*size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("ffmpeg stream ended while skipping: cannot allocate " + std::to_string(*size) + " bytes");
  } catch (const std::length_error&) {
    return std::unexpected("ffmpeg stream ended while skipping: cannot allocate " + std::to_string(*size) + " bytes");
  }
  if (*size == 0) {
    decoder.next_frame += count;
    return {};
  }
  for (std::int64_t i = 0; i < count; ++i) {
    if (decoder.ahead) {
      auto frame = decoder.ahead->take();
      if (!frame) return std::unexpected("ffmpeg stream ended while skipping: " + frame.error());
      give_back_buffer(std::move(*frame));
    } else if (auto filled = fill_from_pipe(decoder.process.stdout_fd(), decoder.scratch); !filled) {
      return std::unexpected("ffmpeg stream ended while skipping: " + filled.error());
    }
    ++decoder.next_frame;
  }
  return {};
}

std::expected<DecodedFrame, std::string> read_decoder_frame(FrameDecoder& decoder) {
  const auto size = frame_size(decoder);
  if (!size) return std::unexpected(size.error());
  auto buffer = read_ahead(decoder, *size).take();
  if (!buffer) {
    if (buffer.error().starts_with("cannot allocate")) return std::unexpected(std::move(buffer.error()));
    return std::unexpected(stream_ended_text(decoder.next_frame, decoder.width, decoder.height, buffer.error()));
  }
  ++decoder.next_frame;
  // Made mutable and shared as const, so that the buffer pool may take it back
  // once its last holder lets go (release_cached_frame).
  const bool opaque = decoder.planar || base::every_alpha_opaque(*buffer);
  return DecodedFrame{decoder.width, decoder.height, std::make_shared<PixelBuffer>(std::move(*buffer)), opaque,
                      decoder.planar};
}

std::expected<LastFrame, std::string> find_last_frame(const std::filesystem::path& path, const MediaFileKey& file,
                                                      const VideoProbe& probe, std::int64_t ended_at, bool planar) {
  const double fps = probe.fps > 0.0 ? probe.fps : 30.0;
  const std::int64_t second = std::max<std::int64_t>(1, base::saturating_cast<std::int64_t>(std::ceil(fps)));
  // A time far past the end: the search starts about a second past the end
  // the container gives.
  if (probe.duration > 0.0) {
    ended_at = std::min(
        ended_at, std::max<std::int64_t>(1, base::saturating_cast<std::int64_t>(std::ceil(probe.duration * fps))));
  }
  for (std::int64_t back = second;; back = back > std::numeric_limits<std::int64_t>::max() / 2 ? back : back * 2) {
    const std::int64_t from = std::max<std::int64_t>(0, ended_at - back);
    auto decoder = spawn_frame_decoder(path, probe, from, planar);
    if (!decoder) return std::unexpected(std::move(decoder).error());
    std::optional<DecodedFrame> last;
    std::string ended;
    for (;;) {
      auto frame = read_decoder_frame(*decoder);
      if (!frame) {
        ended = std::move(frame).error();
        break;
      }
      last = std::move(*frame);
    }
    if (!stream_ended(ended)) return std::unexpected(std::move(ended));
    if (last) {
      record_frame_count(file, decoder->next_frame);
      return LastFrame{decoder->next_frame, std::move(*last)};
    }
    if (from == 0) return std::unexpected(std::move(ended));
  }
}

namespace {

// The frame index of a time: none but 0 for a still picture; a time at or
// past the end of a file whose frame count is known is its last frame.
std::int64_t frame_of_time(const MediaFileKey& file, const VideoProbe& probe, double seconds) {
  if (probe.still) return 0;
  const std::int64_t index = frame_index_at(seconds, probe.fps);
  const auto count = known_frame_count(file);
  return count && *count > 0 && index >= *count ? *count - 1 : index;
}

}  // namespace

std::expected<DecodedFrame, std::string> decode_frame_at(const std::filesystem::path& path, double seconds,
                                                         bool planar) {
  if (!std::isfinite(seconds) || seconds < 0.0) return std::unexpected("invalid seek time: " + seek_time_text(seconds));
  auto file = media_file_key(path);
  if (!file) return std::unexpected("video file not found: " + process::path_text(path));
  auto probe = probe_video_cached(path, *file);
  if (!probe) return std::unexpected(std::move(probe.error()));
  if (planar && !planar_decodable(**probe)) {
    return std::unexpected("planar frames need even sides and BT.709 or BT.601: " + process::path_text(path));
  }
  FrameKey key{*file, frame_of_time(*file, **probe, seconds), planar};
  if (auto hit = cached_frame(key)) return std::move(*hit);

  auto& pool = decoder_pool();
  std::expected<DecodedFrame, std::string> frame;
  {
    auto lock = pool.lock();
    if (!lock) return std::unexpected(std::move(lock).error());
    frame = decode_pooled(**lock, path, *file, **probe, key.index, planar);
  }
  // A time at or past the end of the file (a reversed clip's first instant,
  // a time rounded onto the end) shows its last frame: the one just before
  // where the decoder met the end when it is still cached, else found anew.
  if (!frame && key.index > 0 && stream_ended(frame.error())) {
    const auto count = known_frame_count(*file);
    if (count && *count > 0 && key.index >= *count) {
      if (auto hit = cached_frame(FrameKey{*file, *count - 1, planar})) return std::move(*hit);
    }
    auto lock = pool.lock();
    if (!lock) return std::unexpected(std::move(lock).error());
    auto last = find_last_frame(path, *file, **probe, key.index, planar);
    if (last && key.index >= last->count) {
      key.index = last->count - 1;
      frame = std::move(last->frame);
    }
  }
  if (!frame) return frame;
  cache_decoded_frame(key, std::make_shared<const DecodedFrame>(*frame));
  return frame;
}

std::expected<bool, std::string> prepare_decoder_at(const std::filesystem::path& path, double seconds, bool planar) {
  if (!std::isfinite(seconds) || seconds < 0.0) return std::unexpected("invalid seek time: " + seek_time_text(seconds));
  auto file = media_file_key(path);
  if (!file) return std::unexpected("video file not found: " + process::path_text(path));
  auto probe = probe_video_cached(path, *file);
  if (!probe) return std::unexpected(std::move(probe.error()));
  if (planar && !planar_decodable(**probe)) return false;
  const std::int64_t index = frame_of_time(*file, **probe, seconds);
  if (frame_cache_contains(FrameKey{*file, index, planar})) return false;
  auto lock = decoder_pool().lock();
  if (!lock) return std::unexpected(std::move(lock).error());
  DecoderPool& pool = **lock;
  // A file already pooled keeps its decoder: another clip may be reading it.
  if (std::any_of(pool.entries.begin(), pool.entries.end(),
                  [&](const PoolEntry& e) { return e.file == *file && e.decoder.planar == planar; })) {
    return false;
  }
  auto decoder = spawn_frame_decoder(path, **probe, index, planar);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  const auto size = frame_size(*decoder);
  if (!size) return std::unexpected(size.error());
  (void)read_ahead(*decoder, *size);
  if (pool.entries.size() >= kDecoderPoolMaxDecoders) {
    const auto oldest = std::min_element(pool.entries.begin(), pool.entries.end(),
                                         [](const auto& a, const auto& b) { return a.last_used < b.last_used; });
    pool.entries.erase(oldest);
  }
  pool.entries.push_back(PoolEntry{std::move(*decoder), *file, ++pool.tick});
  return true;
}

std::vector<PooledDecoderInfo> decoder_pool_snapshot() {
  auto lock = decoder_pool().lock();
  if (!lock) return {};
  const DecoderPool& pool = **lock;
  std::vector<const PoolEntry*> entries;
  for (const auto& entry : pool.entries) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->last_used < b->last_used; });
  std::vector<PooledDecoderInfo> out;
  for (const auto* entry : entries) {
    out.push_back(PooledDecoderInfo{entry->file, entry->decoder.next_frame, entry->decoder.process.pid()});
  }
  return out;
}

void reset_frame_decoding_state() {
  {
    auto lock = decoder_pool().lock();
    if (lock) (*lock)->entries.clear();
  }
  reset_frame_cache();
}

}  // namespace zelvane::media_decode
