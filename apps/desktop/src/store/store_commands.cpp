// The store's commands: each reads its arguments, makes one call of the media
// store and writes its answer.

#include "zelvane/desktop/store/store_commands.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/base64.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/media_store/media_entry_codec.h"
#include "zelvane/media_store/media_facts.h"
#include "zelvane/media_store/media_store.h"
#include "zelvane/media_store/upload_headers.h"
#include "zelvane/media_store/vlm_index.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

// One frame as the caller sends it. The image text may carry a prefix ending in a comma, which
// vlm_asset_save() cuts off before decoding.
struct VlmFrameSaveEntry {
  std::string time;
  std::string description;
  std::string jpeg_base64;
};

// Argument of save_vlm_asset_index(). The project id only selects the index folder; the other
// members move on into the store's own save record.
struct SaveVlmAssetIndexPayload {
  std::string project_id;
  std::string asset_id;
  std::string display_name;
  std::string media_type;
  std::vector<VlmFrameSaveEntry> frames;
  std::vector<std::string> tags;
  std::optional<std::string> transcript;
};

struct RenameVlmAssetFolderPayload {
  std::string project_id;
  std::string asset_id;
  std::string old_display_name;
  std::string new_display_name;
  std::string media_type;
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
namespace {
using desktop::RenameVlmAssetFolderPayload;
using desktop::SaveVlmAssetIndexPayload;
using desktop::VlmFrameSaveEntry;
// Ties each member to the key used in the message. The keys are part of the interface with the
// caller, so renaming a member is free while changing a key is not.
constexpr Field<VlmFrameSaveEntry> kSaveFrameFields[] = {
    field<&VlmFrameSaveEntry::time>("time", Presence::Required),
    field<&VlmFrameSaveEntry::description>("description", Presence::Required),
    field<&VlmFrameSaveEntry::jpeg_base64>("jpegBase64", Presence::Required),
};
constexpr RecordDesc<VlmFrameSaveEntry> kSaveFrameDesc{"VlmFrameSaveEntry", kSaveFrameFields};
}  // namespace
// The frame's codec stands before the payload's field table, because that table has a field
// holding a vector of frames.
ZELVANE_RECORD_CODEC(desktop::VlmFrameSaveEntry, kSaveFrameDesc)
namespace {
using SavePayload = SaveVlmAssetIndexPayload;
// Only the transcript may be left out. Frames and tags have to be present, though nothing here
// demands that they contain anything.
constexpr Field<SavePayload> kSaveFields[] = {
    field<&SavePayload::project_id>("projectId", Presence::Required),
    field<&SavePayload::asset_id>("assetId", Presence::Required),
    field<&SavePayload::display_name>("displayName", Presence::Required),
    field<&SavePayload::media_type>("mediaType", Presence::Required),
    field<&SavePayload::frames>("frames", Presence::Required),
    field<&SavePayload::tags>("tags", Presence::Required),
    field<&SavePayload::transcript>("transcript", Presence::Optional),
};
constexpr RecordDesc<SavePayload> kSaveDesc{"SaveVlmAssetIndexPayload", kSaveFields};
using RenamePayload = RenameVlmAssetFolderPayload;
constexpr Field<RenamePayload> kRenameFields[] = {
    field<&RenamePayload::project_id>("projectId", Presence::Required),
    field<&RenamePayload::asset_id>("assetId", Presence::Required),
    field<&RenamePayload::old_display_name>("oldDisplayName", Presence::Required),
    field<&RenamePayload::new_display_name>("newDisplayName", Presence::Required),
    field<&RenamePayload::media_type>("mediaType", Presence::Required),
};
constexpr RecordDesc<RenamePayload> kRenameDesc{"RenameVlmAssetFolderPayload", kRenameFields};
}  // namespace
ZELVANE_RECORD_CODEC(desktop::SaveVlmAssetIndexPayload, kSaveDesc)
ZELVANE_RECORD_CODEC(desktop::RenameVlmAssetFolderPayload, kRenameDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

namespace ms = media_store;

constexpr std::string_view kChunkCommand = "append_project_media_chunk";

// Turns the path into a JSON text value first, since json() is given finished JSON, as the plain
// "null" answers elsewhere show.
CommandAnswer path_text_answer(const std::string& text) { return CommandAnswer::json(value_text(text)); }

// projectId, assetId, fileName and mimeType of an upload, read in that order.
std::expected<ms::MediaUpload, std::string> media_upload_ids(const CommandContext& context) {
  constexpr std::array<std::string_view, 4> kKeys = {"projectId", "assetId", "fileName", "mimeType"};
  ms::MediaUpload upload;
  // Runs parallel to kKeys: entry i receives the value of key i, so both lists must change
  // together. The first argument that fails ends the loop, and its error is the one reported.
  std::string* const ids[] = {&upload.project_id, &upload.asset_id, &upload.file_name, &upload.mime_type};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto value = codec_arg<std::string>(context, kKeys[i]);
    if (!value) return std::unexpected(std::move(value).error());
    *ids[i] = std::move(*value);
  }
  return upload;
}

// The frames' images, decoded before anything on disk changes.
std::expected<ms::VlmAssetSave, std::string> vlm_asset_save(SaveVlmAssetIndexPayload payload) {
  // Frames start out empty and are filled below, one for each frame of the payload and in the same
  // order.
  ms::VlmAssetSave save{std::move(payload.asset_id), std::move(payload.display_name), std::move(payload.media_type), {},
                        std::move(payload.tags),     std::move(payload.transcript)};
  save.frames.reserve(payload.frames.size());
  for (auto& frame : payload.frames) {
    std::string_view b64 = frame.jpeg_base64;
    // Keeps what follows the last comma. "data:image/jpeg;base64,QUJD" has its comma at index 22,
    // so 23 characters go and "QUJD" decodes to the three bytes "ABC". Text without a comma is
    // decoded whole.
    if (const auto comma = b64.rfind(','); comma != std::string_view::npos) b64.remove_prefix(comma + 1);
    auto bytes = base::decode_base64_strict(base::trim_white_space(b64));
    // One bad image rejects the entire save, including frames that were already decoded.
    if (!bytes) return std::unexpected("base64 decode failed: " + bytes.error());
    save.frames.push_back(ms::VlmFrameImage{std::move(frame.time), std::move(frame.description), std::move(*bytes)});
  }
  return save;
}

}  // namespace

// Looks the folder up anew for each command. A failure is not reported here but travels inside the
// returned storage value to the media store call that receives it.
ms::ProjectStorage project_storage() {
  auto dir = app_folders::app_data_dir(app_folders::process_environment());
  if (!dir) return {std::unexpected("Failed to resolve app data dir: " + dir.error())};
  return {std::move(*dir)};
}

// Each step that fails ends the command with its own error text, so the store is not called for a
// missing or malformed project id. The other commands follow the same pattern.
CommandAnswer load_project_media_index(CommandContext& context) {
  auto project_id = codec_arg<std::string>(context, "projectId");
  if (!project_id) return CommandAnswer::rejected(std::move(project_id).error());
  auto entries = ms::load_media_index_entries(project_storage(), *project_id);
  if (!entries) return CommandAnswer::rejected(std::move(entries).error());
  return CommandAnswer::json(ms::media_manifest_entries_text(*entries));
}

CommandAnswer read_project_media_file(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  auto bytes = ms::read_media_file(project_storage(), *path);
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());
  // The file goes out as raw bytes rather than JSON, copied into the vector type that the answer
  // takes.
  return CommandAnswer::raw(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

CommandAnswer remove_project_media_asset(CommandContext& context) {
  auto project_id = codec_arg<std::string>(context, "projectId");
  if (!project_id) return CommandAnswer::rejected(std::move(project_id).error());
  auto asset_id = codec_arg<std::string>(context, "assetId");
  if (!asset_id) return CommandAnswer::rejected(std::move(asset_id).error());
  if (auto removed = ms::remove_media_asset(project_storage(), *project_id, *asset_id); !removed) {
    return CommandAnswer::rejected(std::move(removed).error());
  }
  // Success has no value to report, so the answer is a JSON null.
  return CommandAnswer::json("null");
}

// Takes a whole file in a single message. Ids, bytes and metadata are all read before the store is
// called, so a bad argument changes nothing on disk.
CommandAnswer save_project_media_file(CommandContext& context) {
  auto upload = media_upload_ids(context);
  if (!upload) return CommandAnswer::rejected(std::move(upload).error());
  auto bytes = context.bytes_arg("bytes");
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());
  // Two layers: the outer result fails when the argument cannot be read, while the inner optional
  // is empty when no metadata was given, which is accepted.
  auto metadata = optional_codec_arg<ms::MediaManifestEntry>(context, "metadata");
  if (!metadata) return CommandAnswer::rejected(std::move(metadata).error());
  upload->metadata = std::move(*metadata);
  auto saved = ms::save_media_file(project_storage(), std::move(*upload), *bytes);
  if (!saved) return CommandAnswer::rejected(std::move(saved).error());
  return path_text_answer(*saved);
}

// Writes one piece of a larger upload. The body is the file's bytes, so the ids travel in headers.
// Pieces carry no offset and are appended as they arrive, so the caller has to send them in order,
// one after another. No metadata is taken here; that belongs to finalize_project_media_file().
CommandAnswer append_project_media_chunk(CommandContext& context) {
  const auto* body = std::get_if<RawBody>(&context.message().payload);
  if (body == nullptr) return CommandAnswer::rejected(fmt::format("{} expects a raw binary body", kChunkCommand));
  const auto& headers = context.message().headers;
  std::string ids[3];
  const std::string_view names[3] = {"x-zelvane-project-id", "x-zelvane-asset-id", "x-zelvane-file-name"};
  for (int i = 0; i < 3; ++i) {
    // A failure on any of the three names rejects the chunk before a path is prepared.
    auto value = ms::required_upload_header(headers, names[i]);
    if (!value) return CommandAnswer::rejected(std::move(value).error());
    ids[i] = std::move(*value);
  }
  // Unlike the three ids, the type may be absent: a failed lookup becomes an empty string and the
  // upload goes on.
  const std::string mime = ms::required_upload_header(headers, "x-zelvane-mime-type").value_or(std::string());
  const std::string* first_flag = ms::find_header(headers, "x-zelvane-first-chunk");
  // Only the exact text "1" marks a first chunk; a missing header or a value such as "true" means
  // append.
  const bool first = first_flag != nullptr && *first_flag == "1";

  // The path is worked out again for each chunk, with nothing remembered between calls, so all
  // chunks of a file must repeat the same ids, name and type.
  auto target = ms::prepare_media_asset_path(project_storage(), ids[0], ids[1], ids[2], mime);
  if (!target) return CommandAnswer::rejected(std::move(target).error());
  const std::filesystem::path& path = target->second;
  // The first chunk replaces whatever an earlier or broken-off upload left at this path; without
  // that, a retry would add its bytes to the old ones.
  if (auto written = ms::write_media_file(path, body->bytes, first ? ms::MediaWrite::Replace : ms::MediaWrite::Append);
      !written) {
    return CommandAnswer::rejected(fmt::format("Failed to {} media file {}: {}",
                                               written.error().at_open ? "open" : "write", process::path_text(path),
                                               written.error().reason));
  }
  return path_text_answer(process::path_text(path));
}

// Ends an upload sent in chunks. It takes the same four ids as save_project_media_file(), as
// arguments instead of headers, and no bytes, since the chunks have already written them.
CommandAnswer finalize_project_media_file(CommandContext& context) {
  auto upload = media_upload_ids(context);
  if (!upload) return CommandAnswer::rejected(std::move(upload).error());
  auto metadata = optional_codec_arg<ms::MediaManifestEntry>(context, "metadata");
  if (!metadata) return CommandAnswer::rejected(std::move(metadata).error());
  upload->metadata = std::move(*metadata);
  auto registered = ms::finalize_media_upload(project_storage(), std::move(*upload));
  if (!registered) return CommandAnswer::rejected(std::move(registered).error());
  return path_text_answer(*registered);
}

CommandAnswer save_vlm_asset_index(CommandContext& context) {
  auto payload = codec_arg<SaveVlmAssetIndexPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  // The index folder is resolved while the payload is still whole; the next step moves the payload
  // away.
  auto root = ms::vlm_index_dir(project_storage(), payload->project_id);
  if (!root) return CommandAnswer::rejected(std::move(root).error());
  // Decoding comes before the store call, so a broken image is rejected while the saved index is
  // still untouched.
  auto save = vlm_asset_save(std::move(*payload));
  if (!save) return CommandAnswer::rejected(std::move(save).error());
  auto folder = ms::save_vlm_asset_index(*root, std::move(*save));
  if (!folder) return CommandAnswer::rejected(std::move(folder).error());
  return path_text_answer(process::path_text(*folder));
}

// The project id selects the index folder, and within it the store gets the asset id together with
// the new name and media type.
CommandAnswer rename_vlm_asset_folder(CommandContext& context) {
  auto payload = codec_arg<RenameVlmAssetFolderPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto root = ms::vlm_index_dir(project_storage(), payload->project_id);
  if (!root) return CommandAnswer::rejected(std::move(root).error());
  auto folder = ms::rename_vlm_asset_folder(*root, payload->asset_id, payload->new_display_name, payload->media_type);
  if (!folder) return CommandAnswer::rejected(std::move(folder).error());
  // The store can succeed without naming a folder. The caller then receives an empty string
  // instead of an error, and has to tell that apart from a path.
  return path_text_answer(*folder ? process::path_text(**folder) : std::string());
}

CommandAnswer remove_vlm_asset_index(CommandContext& context) {
  auto project_id = codec_arg<std::string>(context, "projectId");
  if (!project_id) return CommandAnswer::rejected(std::move(project_id).error());
  auto asset_id = codec_arg<std::string>(context, "assetId");
  if (!asset_id) return CommandAnswer::rejected(std::move(asset_id).error());
  // Resolving the index folder can fail by itself, and that error is reported before any removal
  // is tried.
  auto root = ms::vlm_index_dir(project_storage(), *project_id);
  if (!root) return CommandAnswer::rejected(std::move(root).error());
  if (auto removed = ms::remove_vlm_asset_index(*root, *asset_id); !removed) {
    return CommandAnswer::rejected(std::move(removed).error());
  }
  return CommandAnswer::json("null");
}

CommandAnswer probe_media(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  // The starting value is a placeholder error, needed because the result is assigned inside the
  // task; a task that ran has replaced it.
  std::expected<ms::MediaFacts, std::string> facts = std::unexpected(std::string());
  // The probe is handed to the runtime as blocking work. The task uses path and facts by
  // reference, so the call must not return before the task has ended.
  auto ran = context.runtime().run_blocking([&] { facts = ms::probe_media_facts(*path); });
  // Two failures are kept apart: the task could not be run, which gets a prefix, or it ran and the
  // probe itself failed, whose text is passed on unchanged.
  if (!ran) return CommandAnswer::rejected("probe task failed: " + ran.error());
  if (!facts) return CommandAnswer::rejected(std::move(facts).error());
  return CommandAnswer::json(ms::media_facts_json(*facts));
}

}  // namespace zelvane::desktop
