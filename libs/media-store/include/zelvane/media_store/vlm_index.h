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
// Synchronous, one at a time on the thread that delivers the interface's
// messages; no lock and no cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::desktop {

class CommandContext;
struct CommandAnswer;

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

// data / "projects" / id / "vlm-index"; creates nothing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> vlm_index_dir(std::string_view project_id);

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

CommandAnswer save_vlm_asset_index(CommandContext& context);
CommandAnswer rename_vlm_asset_folder(CommandContext& context);
CommandAnswer remove_vlm_asset_index(CommandContext& context);

}  // namespace zelvane::desktop
