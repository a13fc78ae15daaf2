// The project media store's index maintenance, listing, reading, removal and
// whole-file and finalized uploads.

#include "zelvane/media_store/media_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/process/path_text.h"

namespace zelvane::media_store {
namespace {

namespace fs = std::filesystem;
using base::is_valid_utf8;
using base::regular_file_exists;
using base::unix_millis_now;
using process::path_text;

// A time before the epoch reads as 0, and nanoseconds are cut down to whole milliseconds, not
// rounded: 5 s and 250,999,999 ns give 5250.
std::uint64_t millis_since_epoch(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000u + static_cast<std::uint64_t>(nanos / 1'000'000);
}

// The part before the last ".", or the whole name when it holds no "." or its
// only "." is its first character; and the text after that ".", if any.
std::pair<std::string, std::optional<std::string>> split_stem(const std::string& name) {
  // Splitting at the last "." turns "a.tar.gz" into "a.tar" and "gz". A name ending in "." yields
  // an empty extension, not an absent one, so "clip." gives "clip" and "".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Changes just the bytes "A" to "Z", so the bytes of multi-byte UTF-8 characters pass through
// unaltered.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Lists a folder's names; "Failed to scan project media dir DIR: CAUSE" or
// "Failed to read media dir entry: CAUSE".
std::expected<std::vector<std::string>, std::string> list_media_dir(const fs::path& media_dir) {
  std::error_code ec;
  fs::directory_iterator it(media_dir, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Failed to scan project media dir {}: {}", process::path_text(media_dir), ec.message()));
  std::vector<std::string> names;
  // An increment that fails sets the iterator equal to the end, which leaves the loop before the
  // check inside it can run. The check after the loop is what reports such a failure; without it a
  // half-read folder would pass as a full listing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("Failed to read media dir entry: {}", ec.message()));
    names.push_back(it->path().filename().native());
  }
  if (ec) return std::unexpected(fmt::format("Failed to read media dir entry: {}", ec.message()));
  return names;
}

// Follows links, and a query that fails reads as "no folder", so callers treat a missing or
// unreachable folder alike.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A path inside `folder`, compared component by component.
bool lies_strictly_within(const fs::path& path, const fs::path& folder) {
  // Comparing whole components keeps "/p/media2/x" out of "/p/media", which a plain text prefix
  // test would let in. A path equal to the folder runs out of components together with it and is
  // refused by the last line. Nothing is resolved here, so both paths must already be canonical
  // for the answer to mean anything on disk.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

// Accepts 36 characters: hex digits of either case in groups of 8, 4, 4, 4 and 12 with "-" between
// them. The version and variant digits are not looked at.
bool is_uuid_text(std::string_view text) noexcept {
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t pos = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g > 0) {
      if (pos >= text.size() || text[pos] != '-') return false;
      ++pos;
    }
    for (std::size_t k = 0; k < kGroups[g]; ++k, ++pos) {
      if (pos >= text.size()) return false;
      const char c = text[pos];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
    }
  }
  // Text left over after the fifth group makes the whole name fail.
  return pos == text.size();
}

// Returns the stored index as it is when it has entries, and passes a load error on. An index that
// loads empty is rebuilt from the files in the folder and saved, so even a listing can write to
// disk. Entries are not checked against the files once the index holds at least one.
std::expected<MediaManifest, std::string> rescan_media_dir(const fs::path& media_dir) {
  auto loaded = load_media_manifest(media_dir);
  if (!loaded || !loaded->assets.empty()) return loaded;
  MediaManifest rebuilt;
  // A project without a media folder has an empty index; that is not an error.
  if (!is_folder(media_dir)) return rebuilt;
  auto names = list_media_dir(media_dir);
  if (!names) return std::unexpected(std::move(names).error());
  for (const std::string& name : *names) {
    const fs::path path = media_dir / name;
    if (!regular_file_exists(path) || name == kMediaIndexFileName) continue;
    auto [stem, extension] = split_stem(name);
    // A stem that is not valid UTF-8 is emptied so that the UUID test below drops the file.
    if (!base::is_valid_utf8(stem)) stem.clear();
    // The stem becomes the asset id, so a file whose stem is not a UUID cannot be tied to an asset
    // and is passed over.
    if (!is_uuid_text(stem)) continue;
    std::string ext = extension && base::is_valid_utf8(*extension) ? ascii_lower(*extension) : std::string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return std::unexpected(
          fmt::format("Failed to stat media file {}: {}", process::path_text(path), std::strerror(errno)));
    }
    MediaManifestEntry entry;
    entry.id = stem;
    // The name the user gave is not stored in the file, so the rebuilt entry is named after its
    // id. A file "<uuid>.MP4" becomes "<uuid>.mp4" with the kind "video", while its local path
    // keeps the spelling on disk.
    entry.name = ext.empty() ? stem : stem + "." + ext;
    entry.type = std::string(media_kind_from_extension(ext));
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.last_modified = millis_since_epoch(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.local_path = process::path_text(path);
    // Two files with the same stem, such as "<uuid>.mp4" and "<uuid>.png", share one id; the one
    // listed later replaces the earlier, and the folder's listing order is unspecified.
    rebuilt.assets.insert_or_assign(stem, std::move(entry));
  }
  // Nothing is saved when no file qualified, so a scan that finds no assets leaves the folder as
  // it was.
  if (!rebuilt.assets.empty()) {
    if (auto saved = save_media_manifest(media_dir, rebuilt); !saved) return std::unexpected(std::move(saved).error());
  }
  return rebuilt;
}

// Adds or replaces one asset in the index and returns the file's path as text. The file must
// already be in place, as neither its presence nor the given size is checked here; save_media_file
// and finalize_media_upload both see to that first.
std::expected<std::string, std::string> register_media_asset(const fs::path& media_dir, std::string_view asset_id,
                                                             std::string_view file_name, std::string_view mime_type,
                                                             const fs::path& file, std::uint64_t size,
                                                             std::optional<MediaManifestEntry> metadata) {
  const std::string local_path = process::path_text(file);
  const std::string ext = media_file_extension(file_name, mime_type);
  // On an empty index this scan can already pick up the file being registered. The
  // insert_or_assign below then replaces that guessed entry with the full one.
  auto manifest = rescan_media_dir(media_dir);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  MediaManifestEntry entry;
  // Metadata from the caller takes the place of the name, kind, time and MIME type that would
  // otherwise be derived here.
  if (metadata) {
    entry = std::move(*metadata);
  } else {
    entry.name = std::string(file_name);
    entry.type = std::string(media_kind_from_extension(ext));
    entry.last_modified = unix_millis_now();
    if (!mime_type.empty()) entry.mime_type = std::string(mime_type);
  }
  // These three fields are set after the metadata is taken over, so a caller's entry cannot
  // disagree with the real id, path and size.
  entry.id = std::string(asset_id);
  entry.local_path = local_path;
  entry.size = size;
  manifest->assets.insert_or_assign(std::string(asset_id), std::move(entry));
  if (auto saved = save_media_manifest(media_dir, *manifest); !saved) return std::unexpected(std::move(saved).error());
  return local_path;
}

// Lists a project's assets by name without regard to case. It goes through rescan_media_dir, so a
// folder whose index is empty is rebuilt on the way.
std::expected<std::vector<MediaManifestEntry>, std::string> load_media_index_entries(const ProjectStorage& storage,
                                                                                     std::string_view project_id) {
  auto dir = project_media_dir(storage, project_id);
  if (!dir) return std::unexpected(std::move(dir).error());
  auto manifest = rescan_media_dir(*dir);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  std::vector<std::pair<std::string, MediaManifestEntry>> keyed(std::make_move_iterator(manifest->assets.begin()),
                                                                std::make_move_iterator(manifest->assets.end()));
  // The map has no order; take the ids' order first so equal names list the same way every time.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // These pointers lead into `keyed`, which must not grow or be reordered from here on. Each name
  // is lowered once here instead of in every comparison.
  std::vector<std::pair<std::string, MediaManifestEntry*>> by_name;
  by_name.reserve(keyed.size());
  for (auto& [key, entry] : keyed) by_name.emplace_back(lower_unicode(entry.name), &entry);
  // The sort must be stable to keep the id order among equal names: "Clip.mp4" with id "b" and
  // "clip.mp4" with id "a" both compare as "clip.mp4", and "a" stays first.
  std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MediaManifestEntry> out;
  out.reserve(by_name.size());
  for (auto& [lowered, entry] : by_name) out.push_back(std::move(*entry));
  return out;
}

// Writes the bytes first and touches the index afterwards, so a failed write returns before any
// entry names the file.
std::expected<std::string, std::string> save_media_file(const ProjectStorage& storage, MediaUpload upload,
                                                        std::span<const std::uint8_t> bytes) {
  auto target =
      prepare_media_asset_path(storage, upload.project_id, upload.asset_id, upload.file_name, upload.mime_type);
  if (!target) return std::unexpected(std::move(target).error());
  const auto& [media_dir, file] = *target;
  // Replace truncates what is there, so a second upload with the same id and extension overwrites
  // the first.
  if (auto written = write_media_file(file, bytes, MediaWrite::Replace); !written) {
    return std::unexpected(fmt::format("Failed to write media file {}: {}", path_text(file), written.error().reason));
  }
  return register_media_asset(media_dir, upload.asset_id, upload.file_name, upload.mime_type, file, bytes.size(),
                              std::move(upload.metadata));
}

// Registers an asset whose bytes are already on disk. The path is worked out again from the ids,
// file name and MIME type, so these must lead to the same extension as when the bytes were
// written, or the stat below looks for another file.
std::expected<std::string, std::string> finalize_media_upload(const ProjectStorage& storage, MediaUpload upload) {
  auto target =
      prepare_media_asset_path(storage, upload.project_id, upload.asset_id, upload.file_name, upload.mime_type);
  if (!target) return std::unexpected(std::move(target).error());
  const auto& [media_dir, file] = *target;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("No media file was written for asset {} at {}: {}", upload.asset_id,
                                       path_text(file), std::strerror(errno)));
  }
  // The size comes from the file itself, not from anything the caller claims.
  return register_media_asset(media_dir, upload.asset_id, upload.file_name, upload.mime_type, file,
                              static_cast<std::uint64_t>(st.st_size), std::move(upload.metadata));
}

std::expected<std::string, std::string> read_media_file(const ProjectStorage& storage, std::string_view path) {
  // Links are resolved before the check and the resolved path is the one read. The messages below
  // quote the path as the caller gave it.
  auto admitted = resolve_media_path_in_storage(storage, path);
  if (!admitted) return std::unexpected(std::move(admitted).error());
  if (!regular_file_exists(*admitted)) return std::unexpected(fmt::format("Media file not found: {}", path));
  auto bytes = base::read_whole_file(*admitted);
  if (!bytes) return std::unexpected(fmt::format("Failed to read media file {}: {}", path, bytes.error()));
  return bytes;
}

// Deletes in two passes: the file the index entry names, then the files in the media folder whose
// stem is the asset id. An unknown id is no error.
std::expected<void, std::string> remove_media_asset(const ProjectStorage& storage, std::string_view project_id,
                                                    std::string_view asset_id) {
  auto media_dir = project_media_dir(storage, project_id);
  if (!media_dir) return std::unexpected(std::move(media_dir).error());
  // Loads the index without a rescan, which could otherwise rebuild an empty index from the very
  // files about to be deleted.
  auto manifest = load_media_manifest(*media_dir);
  if (!manifest) return std::unexpected(std::move(manifest).error());

  if (const auto it = manifest->assets.find(std::string(asset_id)); it != manifest->assets.end()) {
    // Only a file of this project's own media folder is deleted: an entry
    // naming another project's file (or anything else in storage) keeps it.
    std::error_code ec;
    // The entry's path comes back canonical from resolve_media_path_in_storage, so the folder must
    // be canonical too for the component comparison to hold.
    const fs::path own_folder = fs::canonical(*media_dir, ec);
    if (auto file = resolve_media_path_in_storage(storage, it->second.local_path);
        file && !ec && lies_strictly_within(*file, own_folder)) {
      ::unlink(file->c_str());
    }
    // The entry goes even when its file was kept. It must be erased after the checks above, which
    // still read its local path.
    manifest->assets.erase(it);
  }
  if (is_folder(*media_dir)) {
    // The names are gathered in full before the first unlink, so the folder does not change while
    // it is being listed.
    auto names = list_media_dir(*media_dir);
    if (!names) return std::unexpected(std::move(names).error());
    for (const std::string& name : *names) {
      const fs::path path = *media_dir / name;
      if (!regular_file_exists(path)) continue;
      // Catches copies with other extensions: for the id "abc" both "abc.mp4" and "abc.webm" go,
      // while "abc.min.mp4" has the stem "abc.min" and stays. The id is compared with names found
      // on disk and not built into a path.
      if (split_stem(name).first == asset_id) ::unlink(path.c_str());
    }
  }
  return save_media_manifest(*media_dir, *manifest);
}

}  // namespace zelvane::media_store
