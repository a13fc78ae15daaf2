/*
 * Turns paths into text or "file:" words, and reads a file's size and modification time.
 */
#include "zelvane/process/path_text.h"

#include <sys/stat.h>

#include "zelvane/base/utf8.h"

namespace zelvane::process {

std::string path_text(const std::filesystem::path& path) {
  return base::lossy_utf8(path.native(), base::Utf8Replacement::each_byte);
}

std::string file_input_word(std::string_view path) { return "file:" + std::string(path); }

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  // Links are followed, so a dangling link gives nullopt like a missing file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  // Whole seconds only; a time before 1970, such as -5, becomes 0.
  stamp.mtime_secs = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

}  // namespace zelvane::process
