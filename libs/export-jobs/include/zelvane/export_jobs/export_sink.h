#pragma once
// The export file sink: bytes that the interface encodes itself are put into a
// file on disk block by block, at byte positions that need not come in order.
//
//   open_disk_sink   path -> "disk-sink-N"
//   write_disk_sink  handle, bytes, position
//   close_disk_sink  handle (data flushed to disk)
//   is_regular_file  path -> whether a regular file is there
//
// A handle names one open file from its open to its close; N counts opens of
// the run from 0 (the caller's counter) and is never reused. Open files live
// in a DiskSinkMap, whose one lock is held for the whole seek and write of a
// block, the flush and close of a file, and the insertion of an opened one;
// the path checks, folder creation and opening happen before it.
//
// Where a file may be created: under one of the export locations, looked up at
// every open and skipped when not found:
//   the six user folders (Downloads, Desktop, Documents, Videos, Music,
//   Pictures) as xdg_user_dir gives them, the application data folder (data
//   and local data are one folder here) and the private temporary folder
//   (process::private_temp_dir, which stands for every system temporary
//   folder).
// A path is absolute when it begins with "/". It must lie in a location by its
// components ("." and repeated separators ignored), or in a location's
// canonical form. The folders it resolves to must too: the parent is checked
// with its links resolved before it is made and again once it exists, and the
// final name is opened without following a link. A way out by a link is
// refused as outside. Messages:
//   "export_file_open: empty path"                    (blank once trimmed)
//   "export_file_open: path must be absolute: P"
//   "export_file_open: path must not contain '..': P" ("/" and "\" both split)
//   "export_file_open: path is outside the allowed export locations: P"
//   "export_file_open: create dir failed: REASON"     (folders made stay)
//   "export_file_open: open failed for P: REASON"
//   "export_file_open|write|close: registry lock poisoned"
//   "export_file_write|close: unknown handle H"
//   "export_file_write: seek failed: REASON"          (a position past 2^63 - 1)
//   "export_file_write: write failed: REASON"
//   "export_file_close: sync failed: REASON"          (the handle is gone either way)
// A failed write leaves the handle usable; nothing is removed on failure, and a
// file the interface never closes stays open until the program ends.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/poisonable_lock.h"

namespace zelvane::export_jobs {

// One open file descriptor, closed when the value ends. Move-only.
class DiskSinkFile {
 public:
  DiskSinkFile() = default;
  explicit DiskSinkFile(int fd) noexcept : fd_(fd) {}
  DiskSinkFile(DiskSinkFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DiskSinkFile& operator=(DiskSinkFile&& other) noexcept;
  DiskSinkFile(const DiskSinkFile&) = delete;
  DiskSinkFile& operator=(const DiskSinkFile&) = delete;
  ~DiskSinkFile();

  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

inline constexpr std::string_view kDiskSinksPoisoned = "disk sinks lock poisoned";
using DiskSinkMap = base::PoisonableLock<std::unordered_map<std::string, DiskSinkFile>>;

// A user folder by its user-dirs name ("DOWNLOAD", "DESKTOP", "DOCUMENTS",
// "VIDEOS", "MUSIC", "PICTURES"): the entry XDG_NAME_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (else $HOME/.config/...; the last entry
// wins; "$HOME" or "$HOME/..." expanded, other relative values ignored), else
// the environment variable of that name when absolute, else for DESKTOP
// $HOME/Desktop. None otherwise, and none for a folder that is the home
// folder itself (the user-dirs way of turning a folder off).
[[nodiscard]] std::optional<std::filesystem::path> xdg_user_dir(std::string_view name,
                                                                const app_folders::EnvLookup& env);

// The export locations that were found, in the order listed above. The
// temporary folder is asked of the process environment and made when missing.
[[nodiscard]] std::vector<std::filesystem::path> export_locations(const app_folders::EnvLookup& env);

// The file at `path` opened (locations of the process environment) and kept
// in `sinks` under the next handle of `counter`.
[[nodiscard]] std::expected<std::string, std::string> open_disk_sink(DiskSinkMap& sinks,
                                                                     std::atomic<std::uint64_t>& counter,
                                                                     const std::string& path);
// `bytes` written at byte `position` of the handle's file.
[[nodiscard]] std::expected<void, std::string> write_disk_sink(DiskSinkMap& sinks, const std::string& handle,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::uint64_t position);
// The handle's file flushed to disk and closed; the handle is gone either way.
[[nodiscard]] std::expected<void, std::string> close_disk_sink(DiskSinkMap& sinks, const std::string& handle);
// Whether a regular file is at `path` (links followed).
[[nodiscard]] bool is_regular_file(const std::string& path);

}  // namespace zelvane::export_jobs
