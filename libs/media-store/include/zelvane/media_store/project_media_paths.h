#pragma once
// Where a project's media files live and the name rules they follow.
//
//   data folder / "projects" / PROJECT / "media" / ASSET "." EXT   (or ASSET alone)
//
// An id may serve as one path segment unless it is empty, ".", holds "..",
// "/", ":", "\" or a control character (U+0000-U+001F, U+007F-U+009F):
// "Invalid project id: ID". The extension is the file name's last one
// (trimmed, lower-cased) when it is at most 8 ASCII letters or digits, the
// empty text included; otherwise the MIME type's (lower-cased, looked up
// whole), else none. Pure apart from the file system; any thread.
//
// The data folder comes from the caller (ProjectStorage): the application
// resolves it from its environment; a failure to resolve it is answered, in
// the caller's words, by the first call below that needs the folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zelvane::media_store {

// Where the projects' folders live: the application's data folder, or the
// message that says why it could not be resolved.
struct ProjectStorage {
  std::expected<std::filesystem::path, std::string> data_dir;
};

// "Invalid LABEL: VALUE" when the id cannot be one path segment.
[[nodiscard]] std::expected<void, std::string> validate_path_segment(std::string_view label, std::string_view value);

// data / "projects" / id / "media"; creates nothing. The id is checked first.
[[nodiscard]] std::expected<std::filesystem::path, std::string> project_media_dir(const ProjectStorage& storage,
                                                                                  std::string_view project_id);

// The canonical form of a path inside data / "projects", or "Invalid media path
// PATH: CAUSE" (not resolvable) or "Media path escapes project storage: PATH".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_media_path_in_storage(
    const ProjectStorage& storage, std::string_view path);

// A media file that a command hands on (to a local server, which reads it and
// may write beside it): the canonical form of `path` when it lies inside data
// / "projects" or inside the agent temp folder (zelvane/process/temp_folder.h);
// else "Invalid media path PATH: CAUSE" (not resolvable) or "Media path is
// outside the project media and agent folders: PATH". A data folder that
// could not be resolved holds nothing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_media_input(const ProjectStorage& storage,
                                                                                    std::string_view path);

[[nodiscard]] std::string media_file_extension(std::string_view file_name, std::string_view mime_type);
// "video", "audio", "image" or "other" for a lower-case extension.
[[nodiscard]] std::string_view media_kind_from_extension(std::string_view extension) noexcept;

// Checks the asset id, resolves and creates the media folder, names the file.
// Returns (media folder, asset file path).
[[nodiscard]] std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string>
prepare_media_asset_path(const ProjectStorage& storage, std::string_view project_id, std::string_view asset_id,
                         std::string_view file_name, std::string_view mime_type);

// Writes an asset file whole (Replace truncates, Append adds at its end),
// creating it when missing and never through a link at its name. The failure
// says whether the open or the write failed, with the system's reason.
enum class MediaWrite { Replace, Append };
struct MediaWriteError {
  bool at_open = false;
  std::string reason;
};
[[nodiscard]] std::expected<void, MediaWriteError> write_media_file(const std::filesystem::path& file,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    MediaWrite mode);

// Full Unicode lower-casing (root locale) of UTF-8 text.
[[nodiscard]] std::string lower_unicode(std::string_view text);

}  // namespace zelvane::media_store
