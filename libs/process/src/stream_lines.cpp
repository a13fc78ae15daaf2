/*
 * Turns the bytes of a descriptor into lines for a sink, or keeps just their tail. read_lines and
 * read_tail loop over read_some until the end or a failure, pass each chunk to a LineSplitter or a
 * TailBuffer, and close the descriptor themselves, so the caller must not close it again.
 */
#include "zelvane/process/stream_lines.h"

#include <unistd.h>

#include <cerrno>

namespace zelvane::process {
namespace {

// One read of `fd` into `buffer`: the count, 0 at the end, -1 on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

bool LineSplitter::feed(std::string_view chunk, const LineSink& sink) {
  if (stopped_) return false;
  pending_.append(chunk);
  std::size_t start = 0;
  // A chunk "a\r\nb" gives the sink "a" and sets start to 3; "b" stays pending until a later chunk
  // ends it or finish hands it out.
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!sink(line)) {
      stopped_ = true;
      pending_.clear();
      return false;
    }
  }
  pending_.erase(0, start);
  return true;
}

bool LineSplitter::finish(const LineSink& sink) {
  if (stopped_) return false;
  if (pending_.empty()) return true;
  std::string_view line(pending_);
  if (!keep_last_cr_ && line.ends_with('\r')) line.remove_suffix(1);
  const bool more = sink(line);
  pending_.clear();
  stopped_ = !more;
  return more;
}

void TailBuffer::append(std::string_view chunk) {
  text_.append(chunk);
  // With limit 4 and slack 4, eight bytes stay whole and a ninth cuts the text to its last four.
  if (text_.size() > limit_ + slack_) {
    text_.erase(0, text_.size() - limit_);
    cut_ = true;
  }
}

bool read_lines(int fd, const LineSink& sink, bool keep_last_carriage_return) {
  LineSplitter lines(keep_last_carriage_return);
  char buffer[8192];
  bool read_all = false;
  for (;;) {
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got <= 0) {
      read_all = got == 0;
      break;
    }
    if (!lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)), sink)) break;
  }
  // After a failed read or a refusing sink, finish is skipped, so an unfinished line is not
  // delivered.
  const bool finished = read_all && lines.finish(sink);
  ::close(fd);
  return finished;
}

std::string read_tail(int fd, std::size_t limit) {
  TailBuffer tail(limit);
  char buffer[8192];
  for (ssize_t got; (got = read_some(fd, buffer, sizeof buffer)) > 0;) {
    tail.append(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  ::close(fd);
  return tail.take();
}

}  // namespace zelvane::process
