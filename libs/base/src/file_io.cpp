#include "zelvane/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zelvane::base {

std::string errno_text(int error) { return std::strerror(error); }

std::expected<void, std::string> write_all(int fd, std::string_view bytes, WriteCall write_call) {
  if (write_call == nullptr) write_call = &::write;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("write made no progress"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                                       unsigned mode) {
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path temp = file;
  temp.replace_filename("." + file.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::expected<void, std::string> result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno_text(errno));
  if (::close(fd) != 0 && result) result = std::unexpected(errno_text(errno));
  if (result && ::rename(temp.c_str(), file.c_str()) != 0) result = std::unexpected(errno_text(errno));
  if (!result) ::unlink(temp.c_str());
  return result;
}

namespace {
// Reads until the end or `max_bytes`, reserving `expected_size` first.
std::expected<std::string, std::string> read_reserving(int fd, std::size_t expected_size, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(expected_size, max_bytes));
  char buffer[65536];
  while (out.size() < max_bytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}
}  // namespace

std::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& file, std::size_t max_bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(errno_text(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : "not a regular file"));
  }
  auto out = read_reserving(fd, static_cast<std::size_t>(st.st_size), max_bytes);
  ::close(fd);
  return out;
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file) {
  return read_file_prefix(file, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::string> read_to_end(int fd) {
  return read_reserving(fd, 0, std::numeric_limits<std::size_t>::max());
}

}  // namespace zelvane::base
