/*
 * Desktop commands through which a caller writes an export file in pieces: open answers with a
 * handle, each write quotes that handle with a byte position, and close ends its use. The table of
 * open sinks and the counter passed to open live in AppState, so the handle string is all that
 * ties one call to the next. Each handler reads its arguments one at a time, answers with the
 * first error it meets, and calls into export_jobs only after all of them were read.
 */
#include "zelvane/desktop/export/export_sink.h"

#include <cstdint>
#include <string>

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_jobs/export_sink.h"

namespace zelvane::desktop {

CommandAnswer export_file_open(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  auto handle = export_jobs::open_disk_sink((*state)->disk_sinks, (*state)->disk_sink_counter, *path);
  if (!handle) return CommandAnswer::rejected(std::move(handle).error());
  return CommandAnswer::json(value_text(*handle));
}

CommandAnswer export_file_write(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto handle = codec_arg<std::string>(context, "handle");
  if (!handle) return CommandAnswer::rejected(std::move(handle).error());
  auto bytes = context.bytes_arg("bytes");
  if (!bytes) return CommandAnswer::rejected(std::move(bytes).error());
  auto position = codec_arg<std::uint64_t>(context, "position");
  if (!position) return CommandAnswer::rejected(std::move(position).error());
  // The caller gives the position of each block, so no running offset is kept here.
  auto written = export_jobs::write_disk_sink((*state)->disk_sinks, *handle, *bytes, *position);
  if (!written) return CommandAnswer::rejected(std::move(written).error());
  return CommandAnswer::json("null");
}

CommandAnswer export_file_close(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto handle = codec_arg<std::string>(context, "handle");
  if (!handle) return CommandAnswer::rejected(std::move(handle).error());
  auto closed = export_jobs::close_disk_sink((*state)->disk_sinks, *handle);
  if (!closed) return CommandAnswer::rejected(std::move(closed).error());
  return CommandAnswer::json("null");
}

// Needs no AppState and no open sink. An unreadable path argument is rejected, while a path that
// is not a regular file is a normal answer of false.
CommandAnswer export_file_exists(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  return CommandAnswer::json(export_jobs::is_regular_file(*path) ? "true" : "false");
}

}  // namespace zelvane::desktop
