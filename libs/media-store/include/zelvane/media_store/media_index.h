#pragma once
// media-index.json: a project's index of the media stored in its media folder.
//
//   {"version": 1, "assets": {ASSET_ID: ENTRY, ...}}   (or [version, assets])
//
// An entry has 23 fields in a fixed order (the order of its array form and of
// its written keys); six are required (id, name, type, size, lastModified,
// localPath), the others may be absent, and null reads as absent. The file is
// read from its text, so a field given twice in one entry is seen ("duplicate
// field"); an asset id given twice keeps the later entry. Keys the reader does
// not know are dropped at the next save. The file is written indented by two
// spaces, fields in order, absent ones left out, a whole float with ".0", a
// float that is not finite as null; `editBackup` comes back with its object
// keys in byte order. Writes replace the file atomically (sibling + rename).
//
// No state and no lock: the caller runs one change of a media folder at a
// time (the store's commands run on the thread that delivers the interface's
// messages). An entry as a member of other records: media_entry_codec.h.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::media_store {

inline constexpr std::string_view kMediaIndexFileName = "media-index.json";

struct MediaManifestEntry {
  std::string id;
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  std::optional<std::string> mime_type;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> duration;
  std::optional<double> fps;
  std::optional<bool> has_audio;
  std::optional<bool> ephemeral;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> source_url;
  std::string local_path;
  std::optional<std::string> s3_key;
  std::optional<std::int64_t> quorval_asset_id;
  std::optional<std::string> content_hash;
  std::optional<std::string> cloud_status;
  std::optional<double> upload_progress;
  std::optional<std::vector<std::string>> search_query;
  std::optional<std::string> visual_prompt;
  std::optional<project_model::JsonBox> edit_backup;
};

struct MediaManifest {
  std::uint32_t version = 1;
  std::unordered_map<std::string, MediaManifestEntry> assets;
};

enum class MediaManifestEntryField : std::uint8_t {
  Id,
  Name,
  Type,
  Size,
  LastModified,
  MimeType,
  Width,
  Height,
  Duration,
  Fps,
  HasAudio,
  Ephemeral,
  ThumbnailUrl,
  SourceUrl,
  LocalPath,
  S3Key,
  QuorvalAssetId,
  ContentHash,
  CloudStatus,
  UploadProgress,
  SearchQuery,
  VisualPrompt,
  EditBackup,
};
// The field a key names, compared whole and case-sensitively; none otherwise.
[[nodiscard]] std::optional<MediaManifestEntryField> media_manifest_entry_field_from_str(std::string_view key);

// One entry from JSON text (repeated keys seen).
[[nodiscard]] std::expected<MediaManifestEntry, std::string> media_manifest_entry_from_json(std::string_view text);

// The whole file's text read, or the reader's message (no file-name prefix).
[[nodiscard]] std::expected<MediaManifest, std::string> media_manifest_from_json(std::string_view text);

// Compact entry text, a list of entries as an array (command answers), and the
// file's indented text.
void append_media_manifest_entry(std::string& out, const MediaManifestEntry& entry);
[[nodiscard]] std::string media_manifest_entries_text(const std::vector<MediaManifestEntry>& entries);
[[nodiscard]] std::string media_manifest_text(const MediaManifest& manifest);

// A missing index (no regular file at the path) is the new manifest, version 1
// with no assets; nothing is written. Failures: "Failed to read media manifest
// PATH: CAUSE", "Failed to parse media manifest PATH: CAUSE".
[[nodiscard]] std::expected<MediaManifest, std::string> load_media_manifest(const std::filesystem::path& media_dir);
// Creates the folder, then replaces the file. Failures: "Failed to create
// project media dir DIR: CAUSE", "Failed to write media manifest PATH: CAUSE".
[[nodiscard]] std::expected<void, std::string> save_media_manifest(const std::filesystem::path& media_dir,
                                                                   const MediaManifest& manifest);

}  // namespace zelvane::media_store
