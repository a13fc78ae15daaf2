/*
 * Turns project ids, asset ids and paths from callers into file paths inside the storage, and
 * writes upload bytes to them. For an upload, prepare_media_asset_path checks both ids, creates
 * the media folder, makes sure no link leads it elsewhere and names the file; write_media_file can
 * then fill that path. Paths that already exist go through the two resolve functions, which follow
 * links first and compare with the allowed roots afterwards. A data folder that could not be
 * determined travels inside ProjectStorage as an error and is mostly handed on to the caller.
 */
#include "zelvane/media_store/project_media_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::media_store {

namespace fs = std::filesystem;
using base::is_valid_utf8;
using process::path_text;

// The root locale makes the result independent of the machine's language settings, so "I" becomes
// "i" even on a Turkish system. Index sorting and extension matching both rely on that.
std::string lower_unicode(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Checks that an id can serve as one folder or file name. Spaces and letters beyond ASCII are
// allowed.
std::expected<void, std::string> validate_path_segment(std::string_view label, std::string_view value) {
  auto refuse = [&] { return std::unexpected(fmt::format("Invalid {}: {}", label, value)); };
  // ".." is refused anywhere in the value, so "a..b" fails as well, while a single dot inside a
  // name passes.
  if (value.empty() || value == "." || value.find("..") != std::string_view::npos) return refuse();
  for (std::size_t i = 0; i < value.size();) {
    // Ids arrive as JSON or decoded header text, so they are UTF-8; a stray byte
    // counts as one character.
    const base::Utf8Scalar scalar = base::decode_utf8(value, i);
    const char32_t cp = scalar.length != 0 ? scalar.value : static_cast<unsigned char>(value[i]);
    // Besides separators and ":", this refuses the control characters 0x00 to 0x1F and 0x7F to
    // 0x9F. A stray byte is judged by its own value: 0x85 is refused, 0xE9 is not.
    if (cp == '/' || cp == ':' || cp == '\\' || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return refuse();
    // A byte that does not decode has length 0; stepping by 1 keeps the loop moving.
    i += scalar.length != 0 ? scalar.length : 1;
  }
  return {};
}

// Builds the path without touching the disk, so the folder may not exist yet.
std::expected<fs::path, std::string> project_media_dir(const ProjectStorage& storage, std::string_view project_id) {
  if (auto ok = validate_path_segment("project id", project_id); !ok) return std::unexpected(ok.error());
  const auto& data = storage.data_dir;
  if (!data) return std::unexpected(data.error());
  return *data / "projects" / std::string(project_id) / "media";
}

// The path must exist, since canonical fails otherwise; a relative one is taken from the working
// directory. Being inside any project is enough here, so a caller that needs one particular
// project has to check further, as remove_media_asset does.
std::expected<fs::path, std::string> resolve_media_path_in_storage(const ProjectStorage& storage,
                                                                   std::string_view path) {
  const auto& data = storage.data_dir;
  if (!data) return std::unexpected(data.error());
  std::error_code ec;
  fs::path root = fs::canonical(*data / "projects", ec);
  // When the root cannot be resolved, its plain form is compared instead of failing at once.
  if (ec) root = *data / "projects";
  fs::path resolved = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected(fmt::format("Invalid media path {}: {}", path, ec.message()));
  auto r = resolved.begin();
  // Going by component, "projects-old/x" does not count as inside "projects". The root itself
  // passes this test.
  for (auto it = root.begin(); it != root.end(); ++it, ++r) {
    if (r == resolved.end() || *r != *it)
      return std::unexpected(fmt::format("Media path escapes project storage: {}", path));
  }
  return resolved;
}

// Wider than resolve_media_path_in_storage: the agent's temp folder is allowed as well, and a path
// equal to one of the roots is refused.
std::expected<fs::path, std::string> resolve_media_input(const ProjectStorage& storage, std::string_view path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected(fmt::format("Invalid media path {}: {}", path, ec.message()));
  std::vector<fs::path> roots;
  // A missing data folder just drops this root; the agent folder can still match.
  if (storage.data_dir) roots.push_back(*storage.data_dir / "projects");
  if (auto agent = process::agent_temp_path()) roots.push_back(*agent);
  for (const fs::path& root : roots) {
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec) continue;  // a folder that does not exist holds nothing
    const auto [root_end, inside] =
        std::mismatch(canonical_root.begin(), canonical_root.end(), resolved.begin(), resolved.end());
    // The root must be used up completely while the path still has components left. For the root
    // "/d/projects" the path "/d/projects/a" leaves "a" over and is accepted.
    if (root_end == canonical_root.end() && inside != resolved.end()) return resolved;
  }
  return std::unexpected(fmt::format("Media path is outside the project media and agent folders: {}", path));
}

// The file name's own ending wins over the MIME type. "Clip.MP4" gives "mp4", whatever type was
// sent with it.
std::string media_file_extension(std::string_view file_name, std::string_view mime_type) {
  if (const auto dot = file_name.rfind('.'); dot != std::string_view::npos && base::is_valid_utf8(file_name)) {
    const std::string tail = lower_unicode(base::trim_white_space(file_name.substr(dot + 1)));
    // The ending becomes part of a file name on disk, so it is limited to 8 ASCII letters and
    // digits. "notes.my file" fails on the space and falls through to the MIME table.
    const bool usable = tail.size() <= 8 && std::all_of(tail.begin(), tail.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                        });
    if (usable) return tail;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kMime{{
      {"video/mp4", "mp4"},
      {"video/webm", "webm"},
      {"video/quicktime", "mov"},
      {"audio/mp3", "mp3"},
      {"audio/mpeg", "mp3"},
      {"audio/wav", "wav"},
      {"audio/x-wav", "wav"},
      {"audio/aac", "aac"},
      {"audio/mp4", "m4a"},
      {"image/png", "png"},
      {"image/jpg", "jpg"},
      {"image/jpeg", "jpg"},
      {"image/webp", "webp"},
  }};
  // The whole type has to match a row after lowering, so "VIDEO/MP4" is found but "video/mp4;
  // codecs=avc1" is not.
  const std::string mime = base::is_valid_utf8(mime_type) ? lower_unicode(mime_type) : std::string(mime_type);
  for (const auto& [type, ext] : kMime) {
    if (mime == type) return std::string(ext);
  }
  return {};
}

// Expects a lower-case extension without the dot; "MP4" or ".mp4" would come out as "other".
std::string_view media_kind_from_extension(std::string_view e) noexcept {
  for (std::string_view v : {"mp4", "mov", "mkv", "avi", "m4v", "webm"}) {
    if (e == v) return "video";
  }
  for (std::string_view a : {"mp3", "wav", "aac", "m4a", "ogg", "flac"}) {
    if (e == a) return "audio";
  }
  for (std::string_view i : {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"}) {
    if (e == i) return "image";
  }
  return "other";
}

std::expected<std::pair<fs::path, fs::path>, std::string> prepare_media_asset_path(const ProjectStorage& storage,
                                                                                   std::string_view project_id,
                                                                                   std::string_view asset_id,
                                                                                   std::string_view file_name,
                                                                                   std::string_view mime_type) {
  // Both ids are checked before create_directories runs, so a refused id leaves no folder behind.
  if (auto ok = validate_path_segment("asset id", asset_id); !ok) return std::unexpected(ok.error());
  auto dir = project_media_dir(storage, project_id);
  if (!dir) return std::unexpected(std::move(dir).error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Failed to create project media dir {}: {}", process::path_text(*dir), ec.message()));
  // A project folder or media folder that is a link would send the bytes
  // anywhere: the folder must resolve to its own place inside the storage root.
  const fs::path projects = dir->parent_path().parent_path();
  // Both sides are resolved, so the storage root may itself be a link. A "media" folder linked to
  // "/mnt/x" resolves to "/mnt/x", which differs from the root plus id plus "media", and is
  // refused.
  const fs::path canonical_root = fs::canonical(projects, ec);
  const fs::path canonical_dir = ec ? fs::path() : fs::canonical(*dir, ec);
  if (ec || canonical_dir != canonical_root / std::string(project_id) / "media") {
    return std::unexpected(fmt::format("Media path escapes project storage: {}", process::path_text(*dir)));
  }
  const std::string ext = media_file_extension(file_name, mime_type);
  std::string name(asset_id);
  // The file is named after the asset id; the uploaded file name contributes at most its
  // extension.
  if (!ext.empty()) name += "." + ext;
  return std::pair{*dir, *dir / name};
}

std::expected<void, MediaWriteError> write_media_file(const fs::path& file, std::span<const std::uint8_t> bytes,
                                                      MediaWrite mode) {
  // O_NOFOLLOW makes the open fail when the file name itself is a link, which the folder check in
  // prepare_media_asset_path does not cover. Append mode lets an upload arrive in several calls.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == MediaWrite::Replace ? O_TRUNC : O_APPEND);
  const int fd = ::open(file.c_str(), flags, 0644);
  // The flag is true when the file could not be opened, and false below, where writing or closing
  // failed.
  if (fd < 0) return std::unexpected(MediaWriteError{true, std::strerror(errno)});
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take fewer bytes than asked for, so the loop goes on from `done` until all are
    // out.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept aside because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(MediaWriteError{false, std::strerror(err)});
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write as late as close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(MediaWriteError{false, std::strerror(errno)});
  return {};
}

}  // namespace zelvane::media_store
