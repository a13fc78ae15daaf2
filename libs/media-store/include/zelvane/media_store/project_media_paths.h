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
// whole), else none. Upload headers are raw octets: tab and 32-126 only, "%XX"
// decoded, the result UTF-8. Pure apart from the file system; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zelvane::desktop {

// "Invalid LABEL: VALUE" when the id cannot be one path segment.
[[nodiscard]] std::expected<void, std::string> validate_path_segment(std::string_view label, std::string_view value);

// The data folder as the application resolves it (XDG), or
// "Failed to resolve app data dir: " and the cause.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_app_data_dir();

// data / "projects" / id / "media"; creates nothing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> project_media_dir(std::string_view project_id);

// The canonical form of a path inside data / "projects", or "Invalid media path
// PATH: CAUSE" (not resolvable) or "Media path escapes project storage: PATH".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_media_path_in_storage(std::string_view path);

// A media file that a command hands on (to a local server, which reads it and
// may write beside it): the canonical form of `path` when it lies inside data
// / "projects" or inside the agent temp folder (zelvane/process/temp_folder.h);
// else "Invalid media path PATH: CAUSE" (not resolvable) or "Media path is
// outside the project media and agent folders: PATH".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_media_input(std::string_view path);

[[nodiscard]] std::string media_file_extension(std::string_view file_name, std::string_view mime_type);
// "video", "audio", "image" or "other" for a lower-case extension.
[[nodiscard]] std::string_view media_kind_from_extension(std::string_view extension) noexcept;

// Checks the asset id, resolves and creates the media folder, names the file.
// Returns (media folder, asset file path).
[[nodiscard]] std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string>
prepare_media_asset_path(std::string_view project_id, std::string_view asset_id, std::string_view file_name,
                         std::string_view mime_type);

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

// Request headers as the window delivers them: names compared without case.
using RequestHeaders = std::map<std::string, std::string>;
[[nodiscard]] const std::string* find_header(const RequestHeaders& headers, std::string_view name);

// "Malformed percent escape in header: RAW" or "Header is not valid UTF-8: CAUSE".
[[nodiscard]] std::expected<std::string, std::string> percent_decode_header_value(std::string_view raw);
// "Missing NAME header", "Invalid NAME header: failed to convert header to a str", or the decoder's messages.
[[nodiscard]] std::expected<std::string, std::string> required_upload_header(const RequestHeaders& headers,
                                                                             std::string_view name);

// Full Unicode lower-casing (root locale) of UTF-8 text.
[[nodiscard]] std::string lower_unicode(std::string_view text);

}  // namespace zelvane::desktop
