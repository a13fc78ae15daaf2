#pragma once
// The project media store: each project's media folder, its index and the
// commands that store, list, read and remove media.
//
//   "load_project_media_index"    {projectId}                   -> [ENTRY, ...] in name order
//   "read_project_media_file"     {path}                        -> the file's bytes (raw answer)
//   "remove_project_media_asset"  {projectId, assetId}          -> null
//   "save_project_media_file"     {projectId, assetId, fileName, mimeType, bytes, metadata?} -> "PATH"
//   "finalize_project_media_file" {projectId, assetId, fileName, mimeType, metadata?}        -> "PATH"
//
// The index is authoritative once it holds an asset; while it holds none it is
// rebuilt from the folder's files named by a UUID. Every command loads the
// index afresh and saves it whole. All run synchronously on the thread that
// delivers the interface's messages, one at a time, and take no lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/store/media_index.h"

namespace zelvane::desktop {

class CommandContext;
struct CommandAnswer;

// True for the canonical written form of a UUID in either case.
[[nodiscard]] bool is_uuid_text(std::string_view text) noexcept;

// The index, rebuilt from the folder's UUID-named files when it holds no asset
// (saved only when that found a file).
[[nodiscard]] std::expected<MediaManifest, std::string> rescan_media_dir(const std::filesystem::path& media_dir);

// Files one stored file under `asset_id` and saves the index; the path text.
[[nodiscard]] std::expected<std::string, std::string> register_media_asset(
    const std::filesystem::path& media_dir, std::string_view asset_id, std::string_view file_name,
    std::string_view mime_type, const std::filesystem::path& file, std::uint64_t size,
    std::optional<MediaManifestEntry> metadata);

// The project's entries, stable-sorted by their lower-cased names.
[[nodiscard]] std::expected<std::vector<MediaManifestEntry>, std::string> load_media_index_entries(
    std::string_view project_id);

// Registers the file that the chunks wrote, with its length on disk.
[[nodiscard]] std::expected<std::string, std::string> finalize_media_upload(std::string_view project_id,
                                                                            std::string_view asset_id,
                                                                            std::string_view file_name,
                                                                            std::string_view mime_type,
                                                                            std::optional<MediaManifestEntry> metadata);

CommandAnswer load_project_media_index(CommandContext& context);
CommandAnswer read_project_media_file(CommandContext& context);
CommandAnswer remove_project_media_asset(CommandContext& context);
CommandAnswer save_project_media_file(CommandContext& context);
CommandAnswer finalize_project_media_file(CommandContext& context);

}  // namespace zelvane::desktop
