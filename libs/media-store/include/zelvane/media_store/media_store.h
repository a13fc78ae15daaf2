#pragma once
// The project media store: each project's media folder, its index and the
// visual-model index beside it.
//
// Vocabulary
//   ProjectStorage  where the projects' folders live (the application's data
//                   folder, resolved by the caller): project_media_paths.h
//   media folder    data / "projects" / PROJECT / "media": the project's
//                   stored files, named ASSET "." EXT, and media-index.json
//   MediaManifest   the index of a media folder (media_index.h): one entry per
//                   asset, keyed by asset id
//   MediaUpload     the ids and names of one stored file and the entry the
//                   page may give for it
//   VLM index       data / "projects" / PROJECT / "vlm-index": one folder per
//                   analysed asset (vlm_index.h)
//   MediaFacts      what the media bin shows of a file before it is placed
//                   (media_facts.h)
//
// The index is authoritative once it holds an asset; while it holds none it is
// rebuilt from the folder's files named by a UUID. Every call loads the index
// afresh and saves it whole. Nothing here holds state or a lock: the caller
// runs one change of a project's folders at a time (the store's commands run
// on the thread that delivers the interface's messages).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/media_store/media_index.h"
#include "zelvane/media_store/project_media_paths.h"

namespace zelvane::media_store {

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
    const ProjectStorage& storage, std::string_view project_id);

struct MediaUpload {
  std::string project_id;
  std::string asset_id;
  std::string file_name;
  std::string mime_type;
  std::optional<MediaManifestEntry> metadata;  // the entry to file, else one made from the names
};

// Writes the bytes whole as the asset's file and files it; the path text.
// "Failed to write media file PATH: CAUSE" when the write fails.
[[nodiscard]] std::expected<std::string, std::string> save_media_file(const ProjectStorage& storage, MediaUpload upload,
                                                                      std::span<const std::uint8_t> bytes);

// Files the file that the chunks wrote, with its length on disk; the path
// text. "No media file was written for asset ID at PATH: CAUSE" when none is.
[[nodiscard]] std::expected<std::string, std::string> finalize_media_upload(const ProjectStorage& storage,
                                                                            MediaUpload upload);

// The bytes of a stored file, given by its path inside data / "projects":
// "Media file not found: PATH", "Failed to read media file PATH: CAUSE", or
// resolve_media_path_in_storage's messages.
[[nodiscard]] std::expected<std::string, std::string> read_media_file(const ProjectStorage& storage,
                                                                      std::string_view path);

// Drops the asset's entry and deletes its files: the entry's file when it lies
// in this project's own media folder (an entry naming another project's file
// keeps that file), and every file of the folder whose stem is the asset id.
// Saves the index.
[[nodiscard]] std::expected<void, std::string> remove_media_asset(const ProjectStorage& storage,
                                                                  std::string_view project_id,
                                                                  std::string_view asset_id);

}  // namespace zelvane::media_store
