#pragma once
// What a child writes, taken as it comes: lines handed to a sink, or the last
// bytes kept. Used over a pipe read on its own thread (read_lines, read_tail)
// and by capture_child for a child's standard output and error (process.h).
//
//   line     a line feed ends a line and one carriage return before it is
//            dropped; other carriage returns stay. What follows the last
//            line feed is a last line once the stream ends (one carriage
//            return at its end dropped too, unless asked to keep it).
//   sink     called with each line, in order, on the reading thread; answering
//            false stops the lines (read_lines then stops reading).
//   tail     the last `limit` bytes of a stream; with `slack`, up to
//            limit + slack bytes are kept before the oldest go, so a long
//            stream is cut rarely. cut() tells whether anything went.
//
// A read interrupted by a signal is retried; any other read failure ends the
// stream as its end would, but the bytes after the last line feed are then
// not handed on. The calls take a descriptor they do not own (read_lines and
// read_tail close it, as their callers hand it over). Not thread-safe: one
// reader per object.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelvane::process {

using LineSink = std::function<bool(std::string_view line)>;

class LineSplitter {
 public:
  explicit LineSplitter(bool keep_last_carriage_return = false) : keep_last_cr_(keep_last_carriage_return) {}

  // Hands the whole lines `chunk` completes to `sink`; false once it refused one.
  bool feed(std::string_view chunk, const LineSink& sink);
  // At the end of the stream: the rest as a last line, when there is one.
  bool finish(const LineSink& sink);

 private:
  std::string pending_;
  bool keep_last_cr_;
  bool stopped_ = false;
};

class TailBuffer {
 public:
  explicit TailBuffer(std::size_t limit, std::size_t slack = 0) : limit_(limit), slack_(slack) {}

  void append(std::string_view chunk);
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::string take() { return std::move(text_); }
  [[nodiscard]] bool cut() const { return cut_; }

 private:
  std::string text_;
  std::size_t limit_;
  std::size_t slack_;
  bool cut_ = false;
};

// Reads `fd` to its end line by line, then closes it. False when the sink
// stopped it or a read failed.
bool read_lines(int fd, const LineSink& sink, bool keep_last_carriage_return = false);

// Reads `fd` to its end keeping its last `limit` bytes, then closes it.
[[nodiscard]] std::string read_tail(int fd, std::size_t limit);

}  // namespace zelvane::process
