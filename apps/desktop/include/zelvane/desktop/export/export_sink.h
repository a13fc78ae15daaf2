#pragma once
// The export file sink: bytes that the interface encodes itself are put into a
// file on disk block by block, at byte positions that need not come in order.
//
//   export_file_open   (state) {path}                   -> "disk-sink-N"
//   export_file_write  (state) {handle, bytes, position} -> null
//   export_file_close  (state) {handle}                 -> null (data flushed to disk)
//   export_file_exists {path}                           -> whether a regular file is there
//
// A handle names one open file from its open to its close; N counts opens of
// the run from 0 (AppState::disk_sink_counter) and is never reused. Open files
// live in AppState::disk_sinks (export_jobs/export_sink.h has the lock rules).
//
// Where a file may be created: under one of the export locations, looked up at
// every open and skipped when not found:
//   the six user folders (Downloads, Desktop, Documents, Videos, Music,
//   Pictures) as xdg_user_dir gives them, the application data folder (data
//   and local data are one folder here) and the private temporary folder
//   (process::private_temp_dir, which stands for every system temporary
//   folder).
// A path is absolute when it begins with "/". It must lie in a location by its
// components ("." and repeated separators ignored), or in a location's
// canonical form. The folders it resolves to must too: the parent is checked
// with its links resolved before it is made and again once it exists, and the
// final name is opened without following a link. A way out by a link is
// refused as outside. Messages:
//   "export_file_open: empty path"                    (blank once trimmed)
//   "export_file_open: path must be absolute: P"
//   "export_file_open: path must not contain '..': P" ("/" and "\" both split)
//   "export_file_open: path is outside the allowed export locations: P"
//   "export_file_open: create dir failed: REASON"     (folders made stay)
//   "export_file_open: open failed for P: REASON"
//   "export_file_open|write|close: registry lock poisoned"
//   "export_file_write|close: unknown handle H"
//   "export_file_write: seek failed: REASON"          (a position past 2^63 - 1)
//   "export_file_write: write failed: REASON"
//   "export_file_close: sync failed: REASON"          (the handle is gone either way)
// A failed write leaves the handle usable; nothing is removed on failure, and a
// file the interface never closes stays open until the program ends.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer export_file_open(CommandContext& context);
CommandAnswer export_file_write(CommandContext& context);
CommandAnswer export_file_close(CommandContext& context);
CommandAnswer export_file_exists(CommandContext& context);

}  // namespace zelvane::desktop
