#pragma once
// Unpacking a downloaded model archive (tar, compressed with zstd or any
// filter libarchive reads) in-process, so that nothing of a bad archive lands
// in the target folder:
//
//   1. every entry is checked, then written into a staging folder beside the
//      target (".NAME.staging-PID-N" in the target's parent);
//   2. once the whole archive is unpacked, the staged entries move into the
//      target (a folder merging into a folder of the same name, anything else
//      replacing what is there);
//   3. the staging folder goes, whatever happened.
//
// Refused entries: an absolute name, a ".." component, a link whose target
// leaves the target folder (an absolute symbolic link included), a device,
// fifo or socket. Messages:
//   "Extraction failed: archive entry escapes the target folder: " + the entry's name
//   "Extraction failed: " + libarchive's message (or the system's, when a move fails)
// Any thread; the call blocks while it reads and writes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::desktop::local_ai {

// Unpacks `archive` into `target` (created with its parents when missing).
// With `only_folder`, only the folder of that name (at the archive's top, or
// one level below it) moves, as target/only_folder; an archive without it
// fails with "Extraction failed: the archive holds no ONLY_FOLDER folder". A
// link in that folder must stay inside it, else the entry is refused as one
// that escapes the target folder.
[[nodiscard]] std::expected<void, std::string> extract_model_archive(
    const std::filesystem::path& archive, const std::filesystem::path& target,
    const std::optional<std::string>& only_folder = std::nullopt);

}  // namespace zelvane::desktop::local_ai
