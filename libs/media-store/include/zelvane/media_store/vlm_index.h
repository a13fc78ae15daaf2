#pragma once
// The visual-model index of a project: one folder per analysed asset,
//
//   data / "projects" / PROJECT / "vlm-index" / TYPE / NAME "_" ID8 / manifest.json
//                                                                 / transcript.txt
//                                                                 / frame_N_TIME.jpg
//
// TYPE is "video", "audio", "image" (the mediaType compared exactly) or
// "other". An asset's folder is found by reading the manifests, never by its
// name. When the folder name computed for an asset already holds another
// asset's manifest, NAME-2, NAME-3, ... is used instead, so one asset never
// replaces another's index.
//
//   "save_vlm_asset_index"     {payload: {projectId, assetId, displayName, mediaType, frames, tags, transcript?}}
//                              -> "FOLDER"
//   "rename_vlm_asset_folder"  {payload: {projectId, assetId, oldDisplayName, newDisplayName, mediaType}}
//                              -> "FOLDER", or "" when the asset has none
//   "remove_vlm_asset_index"   {projectId, assetId} -> null
//
// No lock and no cache: the caller runs one change at a time (the commands run
// on the thread that delivers the interface's messages).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/media_store/project_media_paths.h"

namespace zelvane::media_store {

struct VlmFrameEntry {
  std::string file;
  std::string time;
  std::string description;
};

struct VlmAssetManifest {
  std::string asset_id;
  std::string display_name;
  std::string media_type;
  std::string folder_name;
  std::vector<VlmFrameEntry> frames;
  std::vector<std::string> tags;
  std::optional<std::string> transcript;
  std::uint64_t analyzed_at = 0;
};

// data / "projects" / id / "vlm-index"; creates nothing. The id is checked first.
[[nodiscard]] std::expected<std::filesystem::path, std::string> vlm_index_dir(const ProjectStorage& storage,
                                                                              std::string_view project_id);

// ASCII letters, digits, "_" and "-" stay; every other character becomes "-".
[[nodiscard]] std::string sanitize_name(std::string_view text);
[[nodiscard]] std::string vlm_asset_folder_name(std::string_view display_name, std::string_view asset_id);
// "video", "audio", "image" or "other".
[[nodiscard]] std::string_view vlm_media_type_folder(std::string_view media_type) noexcept;

[[nodiscard]] std::string write_vlm_asset_manifest(const VlmAssetManifest& manifest);
// Messages end in " at line L column C" where the text position is known.
[[nodiscard]] std::expected<VlmAssetManifest, std::string> vlm_asset_manifest_from_json(std::string_view text);

// The first asset folder whose manifest names the asset.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> find_vlm_asset_folders(
    const std::filesystem::path& index_root, std::string_view asset_id);

// One analysed frame to save: its time text, its description and the JPEG.
struct VlmFrameImage {
  std::string time;
  std::string description;
  std::string jpeg;
};

struct VlmAssetSave {
  std::string asset_id;
  std::string display_name;
  std::string media_type;
  std::vector<VlmFrameImage> frames;
  std::vector<std::string> tags;
  std::optional<std::string> transcript;
};

// Replaces the asset's index under `index_root` (its earlier folder removed):
// frame_N_TIME.jpg per frame, transcript.txt when the trimmed transcript is
// not empty, then manifest.json. The folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> save_vlm_asset_index(
    const std::filesystem::path& index_root, VlmAssetSave save);

// Moves the asset's folder to the name of `new_display_name` and rewrites its
// manifest's names; none when the asset has no folder.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> rename_vlm_asset_folder(
    const std::filesystem::path& index_root, std::string_view asset_id, std::string_view new_display_name,
    std::string_view media_type);

// Removes the asset's folder when it has one.
[[nodiscard]] std::expected<void, std::string> remove_vlm_asset_index(const std::filesystem::path& index_root,
                                                                      std::string_view asset_id);

}  // namespace zelvane::media_store
