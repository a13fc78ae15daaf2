// The visual-model index: folder names, manifest.json and the changes to it.

#include "zelvane/media_store/vlm_index.h"

#include <system_error>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/project_model/file_text_record.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
namespace {
using media_store::VlmAssetManifest;
using media_store::VlmFrameEntry;
// The quoted names are the JSON keys of a frame in manifest.json, so renaming one affects
// manifests already on disk.
constexpr Field<VlmFrameEntry> kFrameFields[] = {
    field<&VlmFrameEntry::file>("file", Presence::Required),
    field<&VlmFrameEntry::time>("time", Presence::Required),
    field<&VlmFrameEntry::description>("description", Presence::Required),
};
constexpr RecordDesc<VlmFrameEntry> kFrameDesc{"VlmFrameEntry", kFrameFields};
}  // namespace
// Comes before the manifest's record below, which holds a list of these frames.
ZELVANE_RECORD_CODEC(media_store::VlmFrameEntry, kFrameDesc)
namespace {
// The order of this list matters for output, since write_vlm_asset_manifest asks for keys in
// declaration order. The transcript is the one optional field; an asset can be saved without it.
constexpr Field<VlmAssetManifest> kVlmManifestFields[] = {
    field<&VlmAssetManifest::asset_id>("assetId", Presence::Required),
    field<&VlmAssetManifest::display_name>("displayName", Presence::Required),
    field<&VlmAssetManifest::media_type>("mediaType", Presence::Required),
    field<&VlmAssetManifest::folder_name>("folderName", Presence::Required),
    field<&VlmAssetManifest::frames>("frames", Presence::Required),
    field<&VlmAssetManifest::tags>("tags", Presence::Required),
    field<&VlmAssetManifest::transcript>("transcript", Presence::Optional),
    field<&VlmAssetManifest::analyzed_at>("analyzedAt", Presence::Required),
};
constexpr RecordDesc<VlmAssetManifest> kVlmManifestDesc{"VlmAssetManifest", kVlmManifestFields};
}  // namespace
ZELVANE_RECORD_CODEC(media_store::VlmAssetManifest, kVlmManifestDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_store {
namespace {

namespace fs = std::filesystem;
namespace pm = project_model;
using base::is_valid_utf8;

constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kTranscriptFile = "transcript.txt";

// Takes a full code point, so a letter such as "é" is refused here instead of being judged byte by
// byte.
bool is_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last name of a display name read as a Windows path: "/" and "\"
// separate, a drive ("C:") or UNC ("\\server\share") prefix and the root are
// no names, "." steps and trailing separators are ignored.
std::optional<std::string_view> last_path_name(std::string_view text) {
  // For "C:\clips\take 1.mp4" the drive moves the start to 2, the loop sees "clips" and then "take
  // 1.mp4", and the latter is returned. A ".." comes back like any other name, and the caller has
  // to deal with it.
  std::size_t start = 0;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    // UNC: skip the server and the share.
    std::size_t parts = 0;
    // "\\srv\share\a.mov" skips two parts and starts at "a.mov"; "\\srv\share" alone leaves
    // nothing and gives no name.
    start = 2;
    while (start < text.size() && parts < 2) {
      while (start < text.size() && !is_separator(text[start])) ++start;
      ++parts;
      while (start < text.size() && is_separator(text[start])) ++start;
    }
  } else if (text.size() >= 2 && text[1] == ':' &&
             ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    start = 2;
  }
  std::optional<std::string_view> last;
  std::size_t i = start;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    const std::string_view part = text.substr(begin, i - begin);
    if (!part.empty() && part != ".") last = part;
  }
  return last;
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

std::expected<void, std::string> write_file(const fs::path& file, std::string_view bytes) {
  if (auto written = base::write_file_atomically(file, bytes); !written) return std::unexpected(written.error());
  return {};
}

// Has three outcomes that callers tell apart: no manifest file gives an empty optional, a file
// that cannot be read or parsed gives an error, and otherwise the manifest is returned.
std::expected<std::optional<VlmAssetManifest>, std::string> read_manifest_in(const fs::path& folder) {
  const fs::path file = folder / kManifestFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::optional<VlmAssetManifest>{};
  auto text = base::read_whole_file(file);
  if (!text) return std::unexpected(text.error());
  if (!base::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  auto manifest = vlm_asset_manifest_from_json(*text);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  return std::optional<VlmAssetManifest>(std::move(*manifest));
}

// Removes the folder tree at `path` when something stands there.
std::expected<void, std::string> remove_dir_if_present(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // A path that is missing or cannot be queried counts as nothing to remove, so the call succeeds.
  if (ec || !fs::exists(fs::status(path, ec))) return {};
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(system_text(ec));
  return {};
}

// The folder `base` in `type_dir`, or base-2, base-3, ... when that already
// holds another asset's manifest (or one that does not read).
std::pair<fs::path, std::string> free_asset_folder(const fs::path& type_dir, const std::string& base,
                                                   std::string_view asset_id) {
  // The first try has no number: "clip_3f2a9c1e", then "clip_3f2a9c1e-2", then "clip_3f2a9c1e-3".
  // The loop ends at the first name that is free.
  for (unsigned n = 1;; ++n) {
    const std::string name = n == 1 ? base : fmt::format("{}-{}", base, n);
    const fs::path folder = type_dir / name;
    auto manifest = read_manifest_in(folder);
    // A folder without a manifest counts as free even if other files lie in it, and so does the
    // asset's own folder, which lets a rename keep its place. The full id is compared because the
    // folder name carries just its first 8 characters.
    if (manifest && (!*manifest || (*manifest)->asset_id == asset_id)) return {folder, name};
  }
}

std::string transcript_text(std::string_view transcript) { return std::string(base::trim_white_space(transcript)); }

}  // namespace

// Builds the path next to the project's "media" folder and applies the same id check; nothing is
// created.
std::expected<fs::path, std::string> vlm_index_dir(const ProjectStorage& storage, std::string_view project_id) {
  if (auto ok = validate_path_segment("project id", project_id); !ok) return std::unexpected(ok.error());
  const auto& data = storage.data_dir;
  if (!data) return std::unexpected(data.error());
  return *data / "projects" / std::string(project_id) / "vlm-index";
}

// Each character that is not an ASCII letter, digit, "_" or "-" becomes one "-", however many
// bytes it takes, so "é 1" becomes "--1". Runs are kept; the result is plain ASCII and no longer
// than the input.
std::string sanitize_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto scalar = base::decode_utf8(text, i);
    const std::size_t length = scalar.length == 0 ? 1 : scalar.length;
    out.push_back(scalar.length == 1 && is_name_char(scalar.value) ? static_cast<char>(scalar.value) : '-');
    i += length;
  }
  return out;
}

// Makes a readable folder name that still differs between assets of the same title. "C:\clips\My
// Film.MP4" with an id starting "3f2a9c1e" goes from "My  Film" to "My--Film", "My-Film" and
// "my-film", and ends as "my-film_3f2a9c1e".
std::string vlm_asset_folder_name(std::string_view display_name, std::string_view asset_id) {
  const std::string id_part = sanitize_name(asset_id).substr(0, 8);
  std::string_view stem = display_name;
  // Without a usable last name the whole display name stays as the stem; ".." then shrinks to
  // nothing below and becomes "asset".
  if (const auto last = last_path_name(display_name); last && *last != "..") {
    // A dot in first place does not start an extension, so ".env" keeps its text and ends up as
    // "env".
    const auto dot = last->rfind('.');
    stem = (dot != std::string_view::npos && dot > 0) ? last->substr(0, dot) : *last;
  }
  std::string name = sanitize_name(stem);
  std::string collapsed;
  collapsed.reserve(name.size());
  for (char c : name) {
    // Drops a "-" that follows another, including those the display name already had.
    if (c == '-' && !collapsed.empty() && collapsed.back() == '-') continue;
    collapsed.push_back(c);
  }
  std::string_view trimmed = collapsed;
  while (!trimmed.empty() && trimmed.front() == '-') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '-') trimmed.remove_suffix(1);
  std::string part(trimmed);
  for (char& c : part) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A title with no ASCII letter, digit or "_" has nothing left at this point, and the id part
  // alone tells such folders apart.
  if (part.empty()) part = "asset";
  // The text is pure ASCII by now, so the cut cannot split a character. With "_" and 8 characters
  // of id the name has at most 89 bytes.
  if (part.size() > 80) part.resize(80);
  return part + "_" + id_part;
}

// For the three known types the result is a view of the argument and lasts only as long as it
// does; both callers here copy it into a string at once.
std::string_view vlm_media_type_folder(std::string_view media_type) noexcept {
  if (media_type == "video" || media_type == "audio" || media_type == "image") return media_type;
  return "other";
}

std::string write_vlm_asset_manifest(const VlmAssetManifest& manifest) {
  std::string compact;
  pm::Codec<VlmAssetManifest>::write_text(manifest, compact, pm::KeyOrder::Declaration);
  return pm::indent_json_text(compact);
}

std::expected<VlmAssetManifest, std::string> vlm_asset_manifest_from_json(std::string_view text) {
  return pm::read_text_record<VlmAssetManifest>(text);
}

// Looks through the folders two levels down, type and then asset, and compares the id in each
// manifest. Folder names are not used, so an asset is found even under another type or an outdated
// title. A missing root gives an empty result, while a manifest that does not read ends the search
// with an error if it is met before the match.
std::expected<std::optional<fs::path>, std::string> find_vlm_asset_folders(const fs::path& index_root,
                                                                           std::string_view asset_id) {
  std::error_code ec;
  if (!fs::is_directory(index_root, ec)) return std::optional<fs::path>{};
  // Calls `visit` for each real subfolder until one returns true or an error. Used inside itself,
  // the true from the inner level also stops the outer one.
  auto each_folder = [](const fs::path& dir, auto&& visit) -> std::expected<bool, std::string> {
    std::error_code err;
    fs::directory_iterator it(dir, err);
    if (err) return std::unexpected(system_text(err));
    for (const fs::directory_iterator end; it != end; it.increment(err)) {
      if (err) return std::unexpected(system_text(err));
      // is_directory follows links, so the second test is needed to keep linked folders out of the
      // search.
      if (!it->is_directory(err) || it->is_symlink(err)) continue;
      auto found = visit(it->path());
      if (!found || *found) return found;
    }
    if (err) return std::unexpected(system_text(err));
    return false;
  };
  std::optional<fs::path> result;
  auto searched = each_folder(index_root, [&](const fs::path& type_dir) {
    return each_folder(type_dir, [&](const fs::path& folder) -> std::expected<bool, std::string> {
      auto manifest = read_manifest_in(folder);
      if (!manifest) return std::unexpected(std::move(manifest).error());
      if (*manifest && (*manifest)->asset_id == asset_id) {
        // Set from inside the nested search, because the bool passed outward says that a match was
        // found but not where.
        result = folder;
        return true;
      }
      return false;
    });
  });
  if (!searched) return std::unexpected(std::move(searched).error());
  return result;
}

// Replaces an asset's index as a whole: the old folder goes, a new one is chosen and filled with
// frames and transcript, and the manifest follows last. Returns the new folder.
std::expected<fs::path, std::string> save_vlm_asset_index(const fs::path& index_root, VlmAssetSave save) {
  auto current = find_vlm_asset_folders(index_root, save.asset_id);
  if (!current) return std::unexpected(std::move(current).error());
  if (*current) {
    // A new title or media type can lead to a different folder, so writing over the old one would
    // not be enough. Removing it first also frees its name for the choice below.
    if (auto removed = remove_dir_if_present(**current); !removed) return std::unexpected(removed.error());
  }
  const fs::path type_dir = index_root / std::string(vlm_media_type_folder(save.media_type));
  const auto [folder, folder_name] =
      free_asset_folder(type_dir, vlm_asset_folder_name(save.display_name, save.asset_id), save.asset_id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(system_text(ec));

  VlmAssetManifest manifest;
  manifest.asset_id = save.asset_id;
  manifest.display_name = save.display_name;
  manifest.media_type = save.media_type;
  manifest.folder_name = folder_name;
  for (std::size_t n = 0; n < save.frames.size(); ++n) {
    const auto& frame = save.frames[n];
    // The number keeps two frames with the same time apart. Frame 0 at "00:01.5" becomes
    // "frame_0_00-01-5.jpg".
    std::string file = fmt::format("frame_{}_{}.jpg", n, sanitize_name(frame.time));
    if (auto written = write_file(folder / file, frame.jpeg); !written) return std::unexpected(written.error());
    // The file name is moved into the entry, so this has to come after the write that still uses
    // it.
    manifest.frames.push_back(VlmFrameEntry{std::move(file), frame.time, frame.description});
  }
  if (save.transcript) {
    // A transcript of nothing but white space gets no text file. The manifest below still stores
    // the transcript as it was passed in, untrimmed.
    if (const std::string trimmed = transcript_text(*save.transcript); !trimmed.empty()) {
      if (auto written = write_file(folder / kTranscriptFile, trimmed); !written) {
        return std::unexpected(written.error());
      }
    }
  }
  manifest.tags = std::move(save.tags);
  manifest.transcript = std::move(save.transcript);
  manifest.analyzed_at = base::unix_millis_now();
  // Written last, since the manifest is what marks the folder as belonging to an asset. If an
  // earlier step fails, the folder has none, so searches pass it by and a later save may use its
  // name again.
  if (auto written = write_file(folder / kManifestFile, write_vlm_asset_manifest(manifest)); !written) {
    return std::unexpected(written.error());
  }
  return folder;
}

// Moves an indexed asset to the folder that fits its new title and media type, then updates the
// manifest. An asset without an index gives an empty result, not an error.
std::expected<std::optional<fs::path>, std::string> rename_vlm_asset_folder(const fs::path& index_root,
                                                                            std::string_view asset_id,
                                                                            std::string_view new_display_name,
                                                                            std::string_view media_type) {
  auto current = find_vlm_asset_folders(index_root, asset_id);
  if (!current) return std::unexpected(std::move(current).error());
  if (!*current) return std::optional<fs::path>{};

  const fs::path type_dir = index_root / std::string(vlm_media_type_folder(media_type));
  const auto [target, target_name] =
      free_asset_folder(type_dir, vlm_asset_folder_name(new_display_name, asset_id), asset_id);
  fs::path folder = **current;
  // The chosen name can be the one the asset already has, for example when just the letter case of
  // the title changed. Then nothing moves, which matters because the branch first removes whatever
  // stands at the target.
  if (folder != target) {
    // free_asset_folder also offers folders that exist without a manifest, and a rename onto a
    // folder that is not empty would fail.
    if (auto removed = remove_dir_if_present(target); !removed) return std::unexpected(removed.error());
    std::error_code ec;
    fs::rename(folder, target, ec);
    if (ec) return std::unexpected(system_text(ec));
    // From here on `folder` must name the new place, as the manifest is read, changed and written
    // there.
    folder = target;
  }
  std::error_code ec;
  if (fs::is_regular_file(folder / kManifestFile, ec)) {
    auto manifest = read_manifest_in(folder);
    if (!manifest) return std::unexpected(std::move(manifest).error());
    if (*manifest) {
      (*manifest)->display_name = std::string(new_display_name);
      (*manifest)->folder_name = folder.filename().native();
      // The title and folder name stored inside now match the move; frames, tags and transcript
      // are written back as they were read.
      if (auto written = write_file(folder / kManifestFile, write_vlm_asset_manifest(**manifest)); !written) {
        return std::unexpected(written.error());
      }
    }
  }
  return std::optional<fs::path>(std::move(folder));
}

// Succeeds without doing anything when the asset has no index. The media type folder above the
// removed one stays, even if it is now empty.
std::expected<void, std::string> remove_vlm_asset_index(const fs::path& index_root, std::string_view asset_id) {
  auto current = find_vlm_asset_folders(index_root, asset_id);
  if (!current) return std::unexpected(std::move(current).error());
  if (*current) {
    if (auto removed = remove_dir_if_present(**current); !removed) return std::unexpected(removed.error());
  }
  return {};
}

}  // namespace zelvane::media_store
