#pragma once
// Unpacking a downloaded model archive (tar, compressed with zstd or any
// filter libarchive reads) in-process, so that nothing of a bad archive lands
// in the target folder:
//
//   1. every entry is checked, then written into a staging folder beside the
//      target (".NAME.staging-PID-N" in the target's parent), its mode masked
//      by the process's umask (no set-id or sticky bits, no 0777 folders);
//   2. once the whole archive is unpacked, every link in what will move is
//      judged against the staged tree as it now lies on disk: each component
//      of its target is looked up, links on the way followed, and the link
//      must stay below the folder that moves (a chain such as "a/b/l -> ../.."
//      then "esc -> a/b/l/../.." leaves it);
//   3. the staged entries move into the target (a folder merging into a
//      folder of the same name, anything else replacing what is there);
//   4. the staging folder goes, whatever happened.
//
// Refused entries: an absolute name, a ".." component, a link whose target
// leaves the target folder (an absolute symbolic link included), a hard link
// to anything but a file this archive laid down (reached through folders
// only), a device, fifo or socket; with ArchiveLinks::none any symbolic link
// (a model's weights and adapters are files: a link there could stand for
// any file of the user's). Caps: the entries' sizes together (each entry
// counts at least 512 bytes, as in the tar) may not pass 32 times the
// archive's size, with 1 MiB at least and 64 GiB at most, and an archive holds
// at most 200,000 entries. Messages:
//   "Extraction failed: archive entry escapes the target folder: " + the entry's name
//   "Extraction failed: archive entry is a link: " + the entry's name
//   "Extraction failed: the archive unpacks to more than N bytes"
//   "Extraction failed: the archive holds more than 200000 entries"
//   "Extraction failed: " + libarchive's message (or the system's, when a move fails)
// Any thread; the call blocks while it reads and writes.
//
// remove_stale_staging removes the staging folders a run that was killed left
// in `folder`: those of a process that no longer runs, and this process's own
// (none exists before this process unpacks anything); how many went.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::local_ai {

enum class ArchiveLinks {
  inside_target,  // symbolic links that stay inside (a runtime's libraries and programs)
  none,           // no symbolic links at all (weights, adapters)
};

inline constexpr std::uint64_t kMaxUnpackRatio = 32;
inline constexpr std::uint64_t kMinUnpackLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxUnpackLimit = std::uint64_t{64} << 30;
inline constexpr std::uint64_t kMaxArchiveEntries = 200'000;

// The most bytes an archive of `archive_size` bytes may unpack to.
[[nodiscard]] std::uint64_t unpack_limit(std::uint64_t archive_size) noexcept;

// Unpacks `archive` into `target` (created with its parents when missing).
// With `only_folder`, only the folder of that name (at the archive's top, or
// one level below it) moves, as target/only_folder; an archive without it
// fails with "Extraction failed: the archive holds no ONLY_FOLDER folder". A
// link in that folder must stay inside it, else the entry is refused as one
// that escapes the target folder.
[[nodiscard]] std::expected<void, std::string> extract_model_archive(
    const std::filesystem::path& archive, const std::filesystem::path& target,
    const std::optional<std::string>& only_folder = std::nullopt, ArchiveLinks links = ArchiveLinks::inside_target);

std::size_t remove_stale_staging(const std::filesystem::path& folder);

}  // namespace zelvane::local_ai
