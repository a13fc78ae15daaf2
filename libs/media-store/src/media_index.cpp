// media-index.json described for the reading engine, read from its text and
// written indented.

#include "zelvane/media_store/media_index.h"

#include <system_error>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/media_store/media_entry_codec.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/file_text_record.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
namespace {
using media_store::MediaManifestEntry;
using E = MediaManifestEntry;
// Row order carries meaning in three places: the written keys, the array form, and
// media_manifest_entry_field_from_str, which casts a row's position to MediaManifestEntryField. A
// new field needs its row and its enumerator at the same position, or later keys map to the wrong
// field.
constexpr Field<E> kEntryFields[] = {
    field<&E::id>("id", Presence::Required),
    field<&E::name>("name", Presence::Required),
    field<&E::type>("type", Presence::Required),
    field<&E::size>("size", Presence::Required),
    field<&E::last_modified>("lastModified", Presence::Required),
    field<&E::mime_type>("mimeType", Presence::Optional),
    field<&E::width>("width", Presence::Optional),
    field<&E::height>("height", Presence::Optional),
    field<&E::duration>("duration", Presence::Optional),
    field<&E::fps>("fps", Presence::Optional),
    field<&E::has_audio>("hasAudio", Presence::Optional),
    field<&E::ephemeral>("ephemeral", Presence::Optional),
    field<&E::thumbnail_url>("thumbnailUrl", Presence::Optional),
    field<&E::source_url>("sourceUrl", Presence::Optional),
    field<&E::local_path>("localPath", Presence::Required),
    field<&E::s3_key>("s3Key", Presence::Optional),
    field<&E::quorval_asset_id>("quorvalAssetId", Presence::Optional),
    field<&E::content_hash>("contentHash", Presence::Optional),
    field<&E::cloud_status>("cloudStatus", Presence::Optional),
    field<&E::upload_progress>("uploadProgress", Presence::Optional),
    field<&E::search_query>("searchQuery", Presence::Optional),
    field<&E::visual_prompt>("visualPrompt", Presence::Optional),
    field<&E::edit_backup>("editBackup", Presence::Optional),
};
constexpr RecordDesc<E> kEntryDesc{"MediaManifestEntry", kEntryFields, {}, ArrayForm::EveryField};
}  // namespace

// Both read overloads and both writers go through kEntryDesc, so an entry follows the same rules
// and messages whether it stands alone, in the index or as a member of another record.
bool Codec<MediaManifestEntry>::read(MediaManifestEntry& out, const JsonView& src, ReadContext& ctx) {
  return read_record(kEntryDesc, out, src, ctx);
}
bool Codec<MediaManifestEntry>::read(MediaManifestEntry& out, const BufferedView& src, ReadContext& ctx) {
  return read_record(kEntryDesc, out, src, ctx);
}
JsonValue Codec<MediaManifestEntry>::write(const MediaManifestEntry& record) {
  return write_record(kEntryDesc, record);
}
// The caller picks the key order; the functions of this library that write entries as text pass
// KeyOrder::Declaration, which follows the rows of kEntryFields.
void Codec<MediaManifestEntry>::write_text(const MediaManifestEntry& record, std::string& out, KeyOrder order) {
  write_record_text(kEntryDesc, record, out, order);
}

namespace {
using media_store::MediaManifest;

// The assets object: an asset id given twice keeps the later entry. Written
// in byte order of the ids (the file promises no order).
struct AssetsCodec {
  using Map = std::unordered_map<std::string, MediaManifestEntry>;
  // A template, so that one body serves each kind of source view the engine reads from; the entry
  // codec it calls has an overload for both JsonView and BufferedView.
  template <class Src>
  static bool read(Map& out, const Src& src, ReadContext& ctx) {
    // The kind is checked before the map is cleared, so a value of the wrong type leaves the
    // target as it was.
    if (src.kind() != ValueKind::Object) return ctx.fail(invalid_type_message(src.found(), "a map"));
    out.clear();
    return src.for_each_entry([&](std::string_view key, const auto& value) {
      MediaManifestEntry entry;
      // An entry that cannot be read fails the whole map, and the map may then hold the entries
      // read before it. The result is usable only when read returns true.
      if (!Codec<MediaManifestEntry>::read(entry, value, ctx)) return false;
      // insert_or_assign makes the later of two equal ids win; emplace would keep the earlier. The
      // entry is filed under the object's key, which is not compared with the entry's own id
      // field.
      out.insert_or_assign(std::string(key), std::move(entry));
      return true;
    });
  }
  static JsonValue write(const Map& assets) {
    JsonValue out = JsonValue::object();
    for (const auto& [key, entry] : assets) out[key] = Codec<MediaManifestEntry>::write(entry);
    return out;
  }
  static void write_text(const Map& assets, std::string& out, KeyOrder order) {
    // The unordered map's iteration order is unspecified, so sorting the ids makes equal manifests
    // give equal text. The order argument reaches only the keys inside each entry, not the ids.
    write_sorted_map_text(assets, out, [&](const MediaManifestEntry& entry, std::string& o) {
      Codec<MediaManifestEntry>::write_text(entry, o, order);
    });
  }
};

// Both members are required, so {"assets": {}} is refused for its missing version. AssetsCodec is
// named explicitly for the map, which gives it the duplicate and sorting rules above.
constexpr Field<MediaManifest> kMediaManifestFields[] = {
    field<&MediaManifest::version>("version", Presence::Required),
    field<&MediaManifest::assets, AssetsCodec>("assets", Presence::Required),
};
constexpr RecordDesc<MediaManifest> kMediaManifestDesc{"MediaManifest", kMediaManifestFields};
}  // namespace
ZELVANE_RECORD_CODEC(media_store::MediaManifest, kMediaManifestDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_store {

namespace pm = project_model;
using base::is_valid_utf8;
using process::path_text;

// Walks the description's rows and turns the matching position into the enumerator. "size" is the
// fourth row, so index reaches 3, the value of MediaManifestEntryField::Size; "Size" matches no
// row and gives none.
std::optional<MediaManifestEntryField> media_manifest_entry_field_from_str(std::string_view key) {
  std::size_t index = 0;
  for (const auto& f : pm::kEntryFields) {
    if (f.key == key) return static_cast<MediaManifestEntryField>(index);
    ++index;
  }
  return std::nullopt;
}

std::expected<MediaManifestEntry, std::string> media_manifest_entry_from_json(std::string_view text) {
  return pm::read_text_record<MediaManifestEntry>(text);
}

// Reads from the text itself rather than from a parsed value tree, because a tree would already
// have merged repeated keys.
std::expected<MediaManifest, std::string> media_manifest_from_json(std::string_view text) {
  return pm::read_text_record<MediaManifest>(text);
}

void append_media_manifest_entry(std::string& out, const MediaManifestEntry& entry) {
  pm::Codec<MediaManifestEntry>::write_text(entry, out, pm::KeyOrder::Declaration);
}

std::string media_manifest_entries_text(const std::vector<MediaManifestEntry>& entries) {
  std::string out;
  pm::codec_write_text<pm::Codec<std::vector<MediaManifestEntry>>>(entries, out, pm::KeyOrder::Declaration);
  return out;
}

// The indented text is made from the compact one, so the file and the command answers share a
// single writer and differ only in spacing.
std::string media_manifest_text(const MediaManifest& manifest) {
  std::string compact;
  pm::Codec<MediaManifest>::write_text(manifest, compact, pm::KeyOrder::Declaration);
  return pm::indent_json_text(compact);
}

std::expected<MediaManifest, std::string> load_media_manifest(const std::filesystem::path& media_dir) {
  const auto file = media_dir / kMediaIndexFileName;
  std::error_code ec;
  // The error_code overload does not throw: a path whose status cannot be read answers false and
  // is treated like a missing index.
  if (!std::filesystem::is_regular_file(file, ec)) return MediaManifest{};
  auto text = base::read_whole_file(file);
  if (!text) return std::unexpected("Failed to read media manifest " + process::path_text(file) + ": " + text.error());
  // Checked before parsing, so bad bytes are reported as a failure to read and not as a fault in
  // the JSON.
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected("Failed to read media manifest " + process::path_text(file) +
                           ": stream did not contain valid UTF-8");
  }
  auto manifest = media_manifest_from_json(*text);
  if (!manifest)
    return std::unexpected("Failed to parse media manifest " + process::path_text(file) + ": " + manifest.error());
  return manifest;
}

std::expected<void, std::string> save_media_manifest(const std::filesystem::path& media_dir,
                                                     const MediaManifest& manifest) {
  std::error_code ec;
  // A folder that already exists is no error, so this runs on each save and a first save needs no
  // separate setup.
  std::filesystem::create_directories(media_dir, ec);
  if (ec)
    return std::unexpected("Failed to create project media dir " + process::path_text(media_dir) + ": " + ec.message());
  const auto file = media_dir / kMediaIndexFileName;
  // The whole text is built before the write begins, and a failed write is returned to the caller,
  // who must not take the change as saved.
  if (auto written = base::write_file_atomically(file, media_manifest_text(manifest)); !written) {
    return std::unexpected("Failed to write media manifest " + process::path_text(file) + ": " + written.error());
  }
  return {};
}

}  // namespace zelvane::media_store
