#pragma once
// The routed commands of the project media store (zelvane/media_store/):
//
//   "load_project_media_index"    {projectId}                   -> [ENTRY, ...] in name order
//   "read_project_media_file"     {path}                        -> the file's bytes (raw answer)
//   "remove_project_media_asset"  {projectId, assetId}          -> null
//   "save_project_media_file"     {projectId, assetId, fileName, mimeType, bytes, metadata?} -> "PATH"
//   "append_project_media_chunk"  raw body + x-zelvane-* headers -> "PATH"
//       x-zelvane-project-id, -asset-id, -file-name (required, percent-encoded
//       UTF-8), -mime-type (optional: any fault gives ""), -first-chunk (raw "1"
//       truncates, anything else appends). Writes the chunk as it arrived; keeps
//       no state between calls and never touches the media index.
//   "finalize_project_media_file" {projectId, assetId, fileName, mimeType, metadata?}        -> "PATH"
//   "save_vlm_asset_index"        {payload: {projectId, assetId, displayName, mediaType, frames, tags, transcript?}}
//                                 -> "FOLDER"
//   "rename_vlm_asset_folder"     {payload: {projectId, assetId, oldDisplayName, newDisplayName, mediaType}}
//                                 -> "FOLDER", or "" when the asset has none
//   "remove_vlm_asset_index"      {projectId, assetId} -> null
//   "probe_media"                 {path} -> {kind, width?, height?, fps?, duration?, hasAudio}
//
// A frame's jpegBase64 may carry a data-URL prefix (the text up to its last
// ","); what follows, trimmed, is strict base64 ("base64 decode failed: CAUSE").
// Every frame is decoded before anything on disk changes. All run
// synchronously on the thread that delivers the interface's messages, one at
// a time, and take no lock, but probe_media, which waits for ffprobe on the
// runtime's blocking pool ("probe task failed: CAUSE" when that task fails).

#include "zelvane/desktop/router/command_message.h"
#include "zelvane/media_store/project_media_paths.h"

namespace zelvane::desktop {

class CommandContext;

// The data folder as the application resolves it (XDG), or "Failed to resolve
// app data dir: " and the cause: read from the environment at each call.
[[nodiscard]] media_store::ProjectStorage project_storage();

CommandAnswer load_project_media_index(CommandContext& context);
CommandAnswer read_project_media_file(CommandContext& context);
CommandAnswer remove_project_media_asset(CommandContext& context);
CommandAnswer save_project_media_file(CommandContext& context);
CommandAnswer append_project_media_chunk(CommandContext& context);
CommandAnswer finalize_project_media_file(CommandContext& context);
CommandAnswer save_vlm_asset_index(CommandContext& context);
CommandAnswer rename_vlm_asset_folder(CommandContext& context);
CommandAnswer remove_vlm_asset_index(CommandContext& context);
CommandAnswer probe_media(CommandContext& context);

}  // namespace zelvane::desktop
