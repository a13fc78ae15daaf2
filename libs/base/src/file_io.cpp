/*
 * Reads and writes files through POSIX descriptors and returns failures as text, usually that of
 * errno. An atomic write fills a hidden sibling file and renames it over the target; the sibling's
 * name carries the process id, which the sweep for stale temporaries parses back to learn whether
 * the writer still runs. The sweep counts this process's own files as stale, so it must not run
 * while an atomic write is under way in the same folder.
 */
#include "zelvane/base/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace zelvane::base {

std::string errno_text(int error) { return std::strerror(error); }

std::expected<void, std::string> write_all(int fd, std::string_view bytes, WriteCall write_call) {
  if (write_call == nullptr) write_call = &::write;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so each turn offers what is left.
    const ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    // Without this exit a call that keeps returning 0 would loop forever.
    if (n == 0) return std::unexpected(std::string("write made no progress"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                                       unsigned mode) {
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path temp = file;
  // The temporary sits beside the target because rename cannot cross file systems. Writing
  // "notes.txt" in process 4312 starts with ".notes.txt.tmp-4312-0"; the counter keeps concurrent
  // writes of one process apart.
  temp.replace_filename("." + file.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1)));
  // O_EXCL makes an existing file of that name an error, and this early return leaves that file
  // alone.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::expected<void, std::string> result = write_all(fd, bytes);
  // The data is flushed before the rename, so that the target's name is not given to contents that
  // never reached the disk.
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno_text(errno));
  // The descriptor is closed on every path, but a close error is reported only when nothing failed
  // earlier.
  if (::close(fd) != 0 && result) result = std::unexpected(errno_text(errno));
  if (result && ::rename(temp.c_str(), file.c_str()) != 0) result = std::unexpected(errno_text(errno));
  if (!result) ::unlink(temp.c_str());
  return result;
}

std::optional<long> temporary_owner(std::string_view name, std::string_view kind) {
  // ".NAME.KIND-PID-N": NAME not empty, PID and N decimal.
  const std::string mark = "." + std::string(kind) + "-";
  // Searching from the end lets NAME itself contain the mark: ".a.tmp-1.tmp-77-3" belongs to
  // process 77.
  const std::size_t at = name.rfind(mark);
  if (!name.starts_with('.') || at == std::string_view::npos || at < 2) return std::nullopt;
  const std::string_view rest = name.substr(at + mark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  long pid = 0;
  const auto [pid_end, pid_ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  unsigned long count = 0;
  const auto [count_end, count_ec] = std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), count);
  // Both numbers must use up all their characters, so "77x" is no process id. Zero is refused too,
  // since kill would take it as the caller's whole process group.
  if (pid_ec != std::errc() || pid_end != rest.data() + dash || count_ec != std::errc() ||
      count_end != rest.data() + rest.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

bool owner_has_ended(long pid) {
  // A leftover bearing our own id can stem from an earlier process that had the same number; kill
  // would find us alive and keep it.
  if (pid == static_cast<long>(::getpid())) return true;
  // Signal 0 only probes. A failure other than ESRCH, such as EPERM for another user's process,
  // means the process exists.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // symlink_status does not follow links, so a folder given as a symbolic link is not swept.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = temporary_owner(it->path().filename().native(), "tmp");
    if (!owner || !owner_has_ended(*owner)) continue;
    std::error_code kind_ec;
    if (!std::filesystem::is_regular_file(it->symlink_status(kind_ec))) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace {
// Reads until the end or `max_bytes`, reserving `expected_size` first.
std::expected<std::string, std::string> read_reserving(int fd, std::size_t expected_size, std::size_t max_bytes) {
  std::string out;
  // The size is only a hint for the allocation; the loop below reads to the real end even if the
  // file has grown or shrunk since.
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
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check below then
  // turns it away.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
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

bool regular_file_exists(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace zelvane::base
