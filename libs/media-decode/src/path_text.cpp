#include "zelvane/media_decode/path_text.h"

#include <sys/stat.h>

#include "zelvane/base/utf8.h"

namespace zelvane::media_decode {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto scalar = base::decode_utf8(bytes, at);
    if (scalar.length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(bytes.substr(at, scalar.length));
      at += scalar.length;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.mtime_secs = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

}  // namespace zelvane::media_decode
