#pragma once
// Paths as text, the word that hands a file to a media tool, and the version
// stamp of a file.
//
// Paths reach JSON, hashes and command lines as UTF-8 text: every byte that
// does not start a well-formed UTF-8 sequence becomes U+FFFD. Pure and
// thread-safe; read_file_stamp only asks the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::process {

// The native path as text: base::lossy_utf8 of its bytes, one U+FFFD for
// each byte that does not start a well-formed scalar (the proxy registry's
// stored keys were made so).
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// The word that makes ffmpeg or ffprobe open `path` as a plain file:
// "file:" + path, so that a name beginning with "-" or with a protocol
// ("concat:", "http:", "subfile,") is neither an option nor a URL.
[[nodiscard]] std::string file_input_word(std::string_view path);

// One version of a file: last-write time in whole seconds since 1970 (0 when
// it lies before 1970) and its size in bytes.
struct FileStamp {
  std::int64_t mtime_secs = 0;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, following links; none when it cannot be
// queried.
[[nodiscard]] std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);

}  // namespace zelvane::process
