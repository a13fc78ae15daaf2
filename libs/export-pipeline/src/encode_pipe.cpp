/*
 * Feeds frames to a running ffmpeg's standard input through a bounded queue that a writer thread
 * drains, while a second thread collects the tail of its standard error. A caller takes a buffer,
 * fills it and sends it; once written, the buffer returns empty to a pool for reuse. One mutex
 * guards the queue and its two end flags, another the pool and its counter. A normal end closes
 * the channel before joining the writer; abort kills the process first and then does the joining
 * itself.
 */
#include "zelvane/export_pipeline/encode_pipe.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/stream_lines.h"

namespace zelvane::export_pipeline {


std::string read_stderr_tail(int fd) {
  return base::lossy_utf8(process::read_tail(fd, kStderrTailBytes), base::Utf8Replacement::each_byte);
}

ExportError attach_ffmpeg_stderr(ExportError error, std::string_view tail) {
  const std::string_view trimmed = base::trim_white_space(tail);
  // Other kinds, such as Cancelled, keep their text even when ffmpeg printed something.
  if (!trimmed.empty() && (error.kind == ExportError::Kind::Io || error.kind == ExportError::Kind::Ffmpeg)) {
    error.text += "; ffmpeg stderr: ";
    error.text += trimmed;
  }
  return error;
}

// Counts first, then compares: with a limit of 2, two calls succeed and the third fails with
// "aborting after 3". The count stops at its maximum, since wrapping to 0 would put it back under
// the limit.
std::expected<void, ExportError> report_solid_color_fallback(FallbackBudget& budget, std::string_view reason) {
  if (budget.count != UINT64_MAX) ++budget.count;
  if (budget.count <= budget.limit) return {};
  return std::unexpected(ExportError::compositor("frame render fell back to solid color (" + std::string(reason) +
                                                 "); aborting after " + std::to_string(budget.count) +
                                                 " fallback frame(s)"));
}

struct FrameEncodePipe::State {
  process::ChildProcess process;
  int stdin_fd = -1;  // owned by the writer once it runs

  std::mutex mutex;
  // Serves both directions, frames for the writer and room for the sender, hence notify_all
  // throughout.
  std::condition_variable changed;
  std::deque<FrameBuffer> queue;
  bool sender_closed = false;
  bool receiver_gone = false;

  std::mutex pool_mutex;
  std::vector<FrameBuffer> pool;
  std::size_t allocated = 0;

  std::thread writer;
  // Set by the writer thread without a lock, so it may be read only after the join; the same holds
  // for tail and its thread.
  std::expected<void, ExportError> writer_result;
  std::thread tail_thread;
  std::string tail;
  bool aborted = false;

  void write_frames() {
    try {
      for (;;) {
        FrameBuffer buffer;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return !queue.empty() || sender_closed; });
          // Empty here means closed: frames queued before the close are still written, then
          // closing stdin gives ffmpeg its end of input.
          if (queue.empty()) break;
          buffer = std::move(queue.front());
          queue.pop_front();
          changed.notify_all();
        }
        std::size_t at = 0;
        // A pipe may take part of a frame: if 65536 of 8294400 bytes go through, the next write
        // starts at offset 65536.
        while (at < buffer.size()) {
          const ssize_t n = ::write(stdin_fd, buffer.data() + at, buffer.size() - at);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            const std::string cause = n == 0 ? "failed to write whole buffer" : std::strerror(errno);
            end_receiving();
            writer_result = std::unexpected(ExportError::io("failed to write frame to ffmpeg: " + cause));
            return;
          }
          at += static_cast<std::size_t>(n);
        }
        buffer.clear();
        std::lock_guard pool_lock(pool_mutex);
        pool.push_back(std::move(buffer));
      }
      ::close(stdin_fd);
      stdin_fd = -1;
      writer_result = {};
    } catch (...) {
      end_receiving();
      writer_result = std::unexpected(ExportError::io("ffmpeg writer thread panicked"));
    }
  }

  // Drops the queued frames and wakes a sender blocked on a full queue, which would otherwise wait
  // forever once the writer has stopped.
  void end_receiving() {
    {
      std::lock_guard lock(mutex);
      receiver_gone = true;
      queue.clear();
      changed.notify_all();
    }
    if (stdin_fd >= 0) ::close(stdin_fd);
    stdin_fd = -1;
  }

  void close_channel() {
    std::lock_guard lock(mutex);
    sender_closed = true;
    changed.notify_all();
  }
};

FrameEncodePipe::FrameEncodePipe(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Destroying a joinable std::thread terminates the program, so a pipe dropped midway is aborted.
// After both joins the process is left alone.
FrameEncodePipe::~FrameEncodePipe() {
  if (state_ && !state_->aborted && (state_->writer.joinable() || state_->tail_thread.joinable())) {
    state_->close_channel();
    (void)abort();
  }
}

std::expected<std::unique_ptr<FrameEncodePipe>, ExportError> FrameEncodePipe::open(process::ChildProcess process) {
  auto state = std::make_unique<State>();
  state->process = std::move(process);
  state->stdin_fd = state->process.take_stdin();
  // The kill comes before the join because the tail reader runs until stderr ends. The writer is
  // started last, so on this path stdin still belongs to the caller.
  const auto give_up = [&](ExportError error) -> std::unexpected<ExportError> {
    state->process.kill();
    (void)state->process.wait();
    if (state->tail_thread.joinable()) state->tail_thread.join();
    if (state->stdin_fd >= 0) ::close(state->stdin_fd);
    state->aborted = true;
    return std::unexpected(std::move(error));
  };
  if (state->stdin_fd < 0) return give_up(ExportError::ffmpeg("ffmpeg stdin pipe unavailable"));
  // The state stays at this heap address when its unique_ptr moves into the pipe, so the threads
  // can keep the pointer.
  State* raw = state.get();
  try {
    const int err_fd = raw->process.take_stderr();
    if (err_fd >= 0) raw->tail_thread = std::thread([raw, err_fd] { raw->tail = read_stderr_tail(err_fd); });
    raw->writer = std::thread([raw] { raw->write_frames(); });
  } catch (const std::system_error& e) {
    return give_up(ExportError::io(std::string("failed to start a pipe thread: ") + e.what()));
  }
  return std::unique_ptr<FrameEncodePipe>(new FrameEncodePipe(std::move(state)));
}

// Never waits and sets no limit; buffer_free is the check to make beforehand.
FrameBuffer FrameEncodePipe::take_buffer(std::size_t frame_bytes) {
  {
    std::lock_guard lock(state_->pool_mutex);
    if (!state_->pool.empty()) {
      FrameBuffer buffer = std::move(state_->pool.back());
      state_->pool.pop_back();
      return buffer;
    }
    ++state_->allocated;
  }
  FrameBuffer buffer;
  buffer.reserve(frame_bytes);
  return buffer;
}

// Blocks while the queue is full. False means the writer has failed, with the cause in
// join_writer, and this frame is dropped.
bool FrameEncodePipe::send(FrameBuffer buffer) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->queue.size() < kFrameChannelCapacity || state_->receiver_gone; });
  if (state_->receiver_gone) return false;
  state_->queue.push_back(std::move(buffer));
  state_->changed.notify_all();
  return true;
}

void FrameEncodePipe::close_channel() { state_->close_channel(); }

// Returns only after close_channel or a failed write; with the channel open and the writer idle it
// would block.
std::expected<void, ExportError> FrameEncodePipe::join_writer() {
  if (state_->writer.joinable()) state_->writer.join();
  return state_->writer_result;
}

std::string FrameEncodePipe::join_tail() {
  if (state_->tail_thread.joinable()) state_->tail_thread.join();
  return state_->tail;
}

AbortResult FrameEncodePipe::abort() {
  state_->process.kill();
  // Ends a writer still waiting for frames; a blocked write fails once ffmpeg is gone.
  state_->close_channel();
  auto writer = join_writer();
  (void)state_->process.wait();
  std::string tail = join_tail();
  state_->aborted = true;
  return {std::move(writer), std::move(tail)};
}

process::ChildProcess& FrameEncodePipe::process() { return state_->process; }

std::size_t FrameEncodePipe::buffers_allocated() const {
  std::lock_guard lock(state_->pool_mutex);
  return state_->allocated;
}

// With a limit of 4 and 4 allocated, false until the writer returns one to the pool.
bool FrameEncodePipe::buffer_free(std::size_t limit) const {
  std::lock_guard lock(state_->pool_mutex);
  return !state_->pool.empty() || state_->allocated < limit;
}

}  // namespace zelvane::export_pipeline
