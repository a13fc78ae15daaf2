#pragma once
// Whole-file reads and crash-safe whole-file writes.
//
// write_file_atomically writes a fresh sibling (".NAME.tmp-PID-N", created
// exclusively, never through a link), flushes it to disk and renames it over
// the target, so a reader sees the old file or the new one, never half of
// either; on failure the sibling is removed and the target is untouched.
// Failure texts are the system's reason alone (strerror); callers add their own
// prefix.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::base {

[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                                     std::string_view bytes, unsigned mode = 0644);

// Leftovers of a killed run. The writers of this system give their temporary
// siblings the name ".NAME.KIND-PID-N" (KIND "tmp" for write_file_atomically,
// "staging" for a folder being unpacked), so a later start can tell whose
// they were.
//
// The PID of such a name with this KIND; none for any other name.
[[nodiscard]] std::optional<long> temporary_owner(std::string_view name, std::string_view kind);
// True when no process `pid` runs any more, or it is this one: for a start-up
// that has not begun writing, its own PID on a leftover is an earlier run's.
[[nodiscard]] bool owner_has_ended(long pid);
// Removes from `folder` the regular files ".NAME.tmp-PID-N" whose owner has
// ended (never a link or a folder, nothing below it); how many went. For the
// start-up, before this process writes there.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// Writes every byte to a blocking descriptor, again after EINTR and after a
// short write. A write that takes nothing fails ("write made no progress")
// instead of being called forever. `write_call` stands in for ::write in tests.
using WriteCall = ssize_t (*)(int, const void*, std::size_t);
[[nodiscard]] std::expected<void, std::string> write_all(int fd, std::string_view bytes,
                                                         WriteCall write_call = nullptr);

// Whether a regular file stands at the path, links followed; a failed query
// (no such entry, no permission to look) reads as none.
[[nodiscard]] bool regular_file_exists(const std::filesystem::path& path) noexcept;

// The system's text for an errno value (strerror).
[[nodiscard]] std::string errno_text(int error);

// The file's whole content. A folder, FIFO or device at the path fails rather
// than blocking or reading forever ("not a regular file").
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file);

// Everything a blocking descriptor (a pipe, a file) gives until its end; the
// descriptor stays open. A read error fails with its reason, never passing
// for the end of the data.
[[nodiscard]] std::expected<std::string, std::string> read_to_end(int fd);

// At most the first `max_bytes` bytes of the file, with read_whole_file's
// refusals.
[[nodiscard]] std::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& file,
                                                                       std::size_t max_bytes);

}  // namespace zelvane::base
