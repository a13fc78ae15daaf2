/*
 * Turns path bytes into valid UTF-8 text, trims Unicode white space and reads a file's time and
 * size. Decoding rests on base::decode_utf8, whose zero length marks bytes that form no scalar,
 * and the functions share no state.
 */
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
    // Only one byte is skipped per failure, so decoding resumes at the next byte and the loop
    // cannot stall. Each replacement takes three bytes: "a", 0xFF, "b" grows from 3 bytes to 5,
    // past the reserved size.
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

namespace {

bool is_white_space_text(std::string_view text, std::size_t at, std::size_t& length) {
  const auto scalar = base::decode_utf8(text, at);
  length = scalar.length;
  return scalar.length != 0 && base::is_white_space(scalar.value);
}

}  // namespace

std::string_view trim_unicode(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && is_white_space_text(text, begin, length)) begin += length;
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The scalar must end exactly at end, or stray continuation bytes after a space would be cut
    // off with it. U+3000 (E3 80 80) steps back two bytes, decodes with length 3 and is trimmed.
    if (!is_white_space_text(text, start, length) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string file_input_word(std::string_view path) { return "file:" + std::string(path); }

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  // Times before 1970 become 0, and fractions of a second are dropped.
  stamp.mtime_secs = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

}  // namespace zelvane::media_decode
