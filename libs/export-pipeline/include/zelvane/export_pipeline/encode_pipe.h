#pragma once
// The frame encode pipe between an export's renderer and its ffmpeg encoder:
// a channel of at most 4 frames, a writer thread that writes each frame whole
// into ffmpeg's standard input, a pool through which written buffers return
// to the renderer (last returned first) and a thread that keeps the last
// 64 KiB of ffmpeg's standard error.
//
// SIGPIPE is ignored by the process layer, so writing to an encoder that died
// fails with EPIPE; the writer then ends with that error and the next send is
// refused. Only the owning (runner's) thread calls the methods.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/process/process.h"

namespace zelvane::export_pipeline {

using FrameBuffer = std::vector<std::uint8_t>;

inline constexpr std::size_t kFrameChannelCapacity = 4;
inline constexpr std::size_t kStderrTailBytes = 65536;

// Reads `fd` to its end (or first error) in 8 KiB chunks, keeping the last
// 64 KiB; closes it; invalid UTF-8 replaced.
[[nodiscard]] std::string read_stderr_tail(int fd);

// Io and Ffmpeg errors gain "; ffmpeg stderr: " + the trimmed tail when it is
// not empty; every other kind comes back unchanged.
[[nodiscard]] ExportError attach_ffmpeg_stderr(ExportError error, std::string_view tail);

struct FallbackBudget {
  std::uint64_t count = 0;
  std::uint64_t limit = 0;
};
// Counts one fallback frame; Compositor once the count passes the limit.
[[nodiscard]] std::expected<void, ExportError> report_solid_color_fallback(FallbackBudget& budget,
                                                                           std::string_view reason);

struct AbortResult {
  std::expected<void, ExportError> writer;
  std::string tail;
};

class FrameEncodePipe {
 public:
  // Takes the started encoder (stdin piped; stderr piped or not). Without a
  // stdin pipe the encoder is killed and reaped: Ffmpeg "ffmpeg stdin pipe
  // unavailable". A thread that cannot start: Io, after the same.
  [[nodiscard]] static std::expected<std::unique_ptr<FrameEncodePipe>, ExportError> open(process::ChildProcess process);
  ~FrameEncodePipe();  // aborts when still open
  FrameEncodePipe(const FrameEncodePipe&) = delete;
  FrameEncodePipe& operator=(const FrameEncodePipe&) = delete;

  // A returned buffer (length 0), or a new one with room for `frame_bytes`.
  [[nodiscard]] FrameBuffer take_buffer(std::size_t frame_bytes);
  // Waits while 4 frames are queued; false (buffer dropped) once the writer ended.
  [[nodiscard]] bool send(FrameBuffer buffer);
  // No more frames: the writer drains the queue and closes ffmpeg's stdin.
  void close_channel();
  // After close_channel: waits for the writer and gives its result.
  [[nodiscard]] std::expected<void, ExportError> join_writer();
  // Waits for the stderr tail thread (empty without one).
  [[nodiscard]] std::string join_tail();
  // Kills ffmpeg, collects the writer and the tail, reaps ffmpeg.
  [[nodiscard]] AbortResult abort();

  [[nodiscard]] process::ChildProcess& process();
  // Buffers ever allocated by take_buffer (for measuring the pool).
  [[nodiscard]] std::size_t buffers_allocated() const;
  // Whether take_buffer would give a returned buffer, or allocate one of
  // fewer than `limit` in all.
  [[nodiscard]] bool buffer_free(std::size_t limit) const;

  struct State;

 private:
  explicit FrameEncodePipe(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zelvane::export_pipeline
