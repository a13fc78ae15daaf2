/*
 * Opens, writes and closes export files on disk, giving callers a text handle in place of a
 * descriptor. Opening checks the path as text, compares it with the folders gathered by
 * export_locations, makes the parent folder and then checks where that parent really leads before
 * the file itself is opened. Open files live in a DiskSinkMap that open, write and close share
 * under its lock, and the map entry owns the descriptor. A handle is valid from open_disk_sink
 * until close_disk_sink takes it out of the map and syncs the data.
 */
#include "zelvane/export_jobs/export_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <utility>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::export_jobs {
namespace {

namespace fs = std::filesystem;

// The components of a path split on "/", without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
  // "/a//./b/" gives "a" and "b". The parts are views into `path`, so its text must outlive them.
  // When no "/" is left, `end` becomes the size and `at` moves one past it, which ends the loop.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

// Whether `path` lies in `folder` (or is it), compared component by component.
bool lies_within(std::string_view path, std::string_view folder) {
  // Whole components are compared, so "/home/u/Videos2" is not within "/home/u/Videos", as a plain
  // prefix test would say. ".." is not resolved here; open_sink_file refuses it before coming
  // here. The size test must stay first, since std::equal reads as many parts from `inner` as
  // `outer` has.
  const auto inner = components(path);
  const auto outer = components(folder);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Only a whole part counts: "a/../b" is found, "a..b" is not. A backslash separates here too,
// although components() splits on "/" alone, so "a\..\b" is also refused.
bool has_dot_dot(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

// A relative HOME counts as missing, so no user folder is built relative to the working directory.
std::optional<fs::path> absolute_home(const app_folders::EnvLookup& env) {
  auto home = env("HOME");
  if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
  return fs::path(*home);
}

// The value of one user-dirs.dirs line for `key`: none when the line sets
// another key or its value is neither "$HOME..." nor absolute.
std::optional<std::string> user_dirs_value(std::string_view line, std::string_view key, const fs::path& home) {
  const auto begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos || line[begin] == '#') return std::nullopt;
  line.remove_prefix(begin);
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  // With nothing but blanks left the search returns npos; the minimum turns that into the
  // remaining length and keeps remove_prefix in range.
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  // This also rejects a longer key that merely begins with `key`, because only blanks may stand
  // between the key and "=".
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  if (!line.starts_with('"')) return std::nullopt;
  std::string value;
  bool closed = false;
  // Starts after the opening quote. A backslash takes the next character as it is, so an escaped
  // quote does not end the value, and text after the closing quote is ignored.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // With home "/home/u", "$HOME/Videos" becomes "/home/u/Videos". The test for "/" or the end
  // keeps "$HOMES/x" from being read as the home folder.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    return home.native() + value.substr(kHome.size());
  }
  if (value.starts_with('/')) return value;
  return std::nullopt;
}

bool is_home(const fs::path& folder, const fs::path& home) {
  return components(folder.native()) == components(home.native());
}

constexpr std::array<std::string_view, 6> kUserDirs{"DOWNLOAD", "DESKTOP", "DOCUMENTS", "VIDEOS", "MUSIC", "PICTURES"};

// A location as configured and with its links resolved. `canonical` is empty when the folder
// cannot be resolved, for instance because it does not exist yet.
struct Location {
  fs::path path;
  std::optional<fs::path> canonical;
};

std::vector<Location> locations_with_canonical_forms() {
  std::vector<Location> out;
  // A location that cannot be resolved stays in the list, so an export can still go to a folder
  // that open_sink_file has yet to make.
  for (fs::path& path : export_locations(app_folders::process_environment())) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    out.push_back({std::move(path), ec ? std::nullopt : std::optional<fs::path>(std::move(canonical))});
  }
  return out;
}

// `resolved` (links resolved as far as the folder exists) lies in a location
// whose links are resolved the same way.
bool resolves_inside(const fs::path& resolved, const std::vector<Location>& locations) {
  for (const Location& location : locations) {
    std::error_code ec;
    // Resolved anew at each call instead of taken from Location::canonical, since the folder may
    // have been made after the list was built. A location that fails to resolve is skipped.
    const fs::path target = fs::weakly_canonical(location.path, ec);
    if (!ec && lies_within(resolved.native(), target.native())) return true;
  }
  return false;
}

std::string outside(std::string_view path) {
  return "export_file_open: path is outside the allowed export locations: " + std::string(path);
}

// Steps up to the open: the lexical checks, the folders made, and the final
// name opened in a parent whose resolved form lies in a location.
std::expected<DiskSinkFile, std::string> open_sink_file(const std::string& path) {
  // The trimmed text serves only this test; the path is used with its spaces from here on.
  if (base::trim_white_space(path).empty()) return std::unexpected("export_file_open: empty path");
  if (!path.starts_with('/')) return std::unexpected("export_file_open: path must be absolute: " + path);
  if (has_dot_dot(path)) return std::unexpected("export_file_open: path must not contain '..': " + path);
  // The system would see only the text before a NUL, not what was checked.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected("export_file_open: open failed for " + path + ": " + base::errno_text(EINVAL));
  }

  const std::vector<Location> locations = locations_with_canonical_forms();
  bool listed = false;
  // Either spelling is accepted. If /home/u/Videos links to /data/v, both /home/u/Videos/a.mp4 and
  // /data/v/a.mp4 pass.
  for (const Location& location : locations) {
    if (lies_within(path, location.path.native()) ||
        (location.canonical && lies_within(path, location.canonical->native()))) {
      listed = true;
      break;
    }
  }
  if (!listed) return std::unexpected(outside(path));

  // The text alone does not tell where a link inside a location leads: the
  // parent must resolve inside one before anything is made, and again after.
  const fs::path file(path);
  const fs::path parent = file.parent_path();
  std::error_code ec;
  // weakly_canonical resolves the part that exists and appends the rest, so it works before the
  // folder is there. It must come before create_directories, which would otherwise make folders
  // wherever a link leads.
  const fs::path planned = fs::weakly_canonical(parent, ec);
  if (ec || !resolves_inside(planned, locations)) return std::unexpected(outside(path));
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected("export_file_open: create dir failed: " + ec.message());

  // O_PATH is enough for fstat and openat and needs no read permission on the folder. Opening the
  // file relative to this descriptor ties it to the folder checked below, even if the path is
  // later pointed elsewhere.
  const int dir = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected("export_file_open: open failed for " + path + ": " + base::errno_text(errno));
  // Closes the folder's descriptor on every return below.
  const DiskSinkFile dir_guard(dir);
  // The folder that was opened must be the one the check saw (no swap between).
  const fs::path resolved = fs::canonical(parent, ec);
  // Device and inode number together identify a folder, so equal pairs mean that `dir` and the
  // resolved path are the same one. `ec` is tested first, so a failed resolution ends the check
  // before `resolved` is used.
  struct stat opened {};
  struct stat checked {};
  if (ec || ::fstat(dir, &opened) != 0 || ::stat(resolved.c_str(), &checked) != 0 || opened.st_dev != checked.st_dev ||
      opened.st_ino != checked.st_ino || !resolves_inside(resolved, locations)) {
    return std::unexpected(outside(path));
  }

  // A path ending in "/" has no file name. "." then names the folder itself, which openat refuses
  // to open for writing.
  const std::string name = file.filename().empty() ? std::string(".") : file.filename().string();
  // O_NOFOLLOW makes a link as the final name fail with ELOOP instead of being followed. An
  // existing file is emptied.
  const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kept at once, because building the message may change errno.
    const int error = errno;
    if (error == ELOOP) return std::unexpected(outside(path));  // the final name is a link
    return std::unexpected("export_file_open: open failed for " + path + ": " + base::errno_text(error));
  }
  return DiskSinkFile(fd);
}

// Writes all of `bytes` at the current position, again after an interruption.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  // A short write moves the span forward and the loop writes the rest; an empty span succeeds
  // without a write. Zero bytes written counts as a failure, since the loop might otherwise never
  // end.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::errno_text(errno));
    }
    if (n == 0) return std::unexpected("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// The source is left at -1, which the destructor skips, so one object closes the descriptor.
// Without the self test, assigning an object to itself would close its file and keep the dead
// number.
DiskSinkFile& DiskSinkFile::operator=(DiskSinkFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DiskSinkFile::~DiskSinkFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<fs::path> xdg_user_dir(std::string_view name, const app_folders::EnvLookup& env) {
  const auto home = absolute_home(env);
  if (!home) return std::nullopt;
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  if (auto config = app_folders::xdg_base_dir(env, "XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config / "user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
      // No break here: when several lines set the key, the last usable one wins.
      if (auto value = user_dirs_value(line, key, *home)) found = std::move(value);
    }
  }
  if (!found) {
    // The environment is asked only when the file gave nothing, and a value that is not absolute
    // is ignored.
    if (auto value = env(key); value && value->starts_with('/')) found = std::move(value);
  }
  if (!found && name == "DESKTOP") found = (*home / "Desktop").native();
  // A folder set to the home itself is dropped; otherwise the entire home would become an export
  // location.
  if (!found || is_home(*found, *home)) return std::nullopt;
  return fs::path(*found);
}

std::vector<fs::path> export_locations(const app_folders::EnvLookup& env) {
  std::vector<fs::path> out;
  for (std::string_view name : kUserDirs) {
    if (auto dir = xdg_user_dir(name, env)) out.push_back(std::move(*dir));
  }
  if (auto dir = app_folders::app_data_dir(env)) out.push_back(std::move(*dir));
  if (auto dir = app_folders::app_local_data_dir(env)) out.push_back(std::move(*dir));
  if (auto dir = process::private_temp_dir()) out.push_back(std::move(*dir));
  return out;
}

std::expected<std::string, std::string> open_disk_sink(DiskSinkMap& sinks, std::atomic<std::uint64_t>& counter,
                                                       const std::string& path) {
  // Opened before the lock is taken, so the path checks and disk work do not hold up writes to
  // other sinks. If the lock then fails, `file` closes the descriptor on return.
  auto file = open_sink_file(path);
  if (!file) return std::unexpected(std::move(file).error());
  // A failed open uses up no number. With the counter at 7 the handle is "disk-sink-7" and the
  // next one gets 8.
  const std::uint64_t number = counter.fetch_add(1);
  std::string handle = "disk-sink-" + std::to_string(number);
  auto held = sinks.lock();
  if (!held) return std::unexpected(std::string("export_file_open: registry lock poisoned"));
  (**held).insert_or_assign(handle, std::move(*file));
  return handle;
}

std::expected<void, std::string> write_disk_sink(DiskSinkMap& sinks, const std::string& handle,
                                                 std::span<const std::uint8_t> bytes, std::uint64_t position) {
  // Held through both seek and write: they share the descriptor's one file position, so another
  // write must not come between them, nor may a close remove the entry while `fd` is in use.
  auto held = sinks.lock();
  if (!held) return std::unexpected(std::string("export_file_write: registry lock poisoned"));
  const auto found = (**held).find(handle);
  if (found == (**held).end()) return std::unexpected("export_file_write: unknown handle " + handle);
  const int fd = found->second.fd();
  // off_t is signed, so a larger position would not survive the cast below.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected("export_file_write: seek failed: " + base::errno_text(EINVAL));
  }
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    return std::unexpected("export_file_write: seek failed: " + base::errno_text(errno));
  }
  if (auto written = write_all(fd, bytes); !written) {
    return std::unexpected("export_file_write: write failed: " + written.error());
  }
  return {};
}

std::expected<void, std::string> close_disk_sink(DiskSinkMap& sinks, const std::string& handle) {
  auto held = sinks.lock();
  if (!held) return std::unexpected(std::string("export_file_close: registry lock poisoned"));
  // The entry leaves the map before the sync, so even when fsync fails the handle is gone and
  // `file` closes the descriptor on return.
  auto node = (**held).extract(handle);
  if (node.empty()) return std::unexpected("export_file_close: unknown handle " + handle);
  const DiskSinkFile file = std::move(node.mapped());
  if (::fsync(file.fd()) != 0) return std::unexpected("export_file_close: sync failed: " + base::errno_text(errno));
  return {};
}

// stat follows links, so a link to a regular file counts. A path with a NUL is refused because
// stat would see only the text before it.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zelvane::export_jobs
