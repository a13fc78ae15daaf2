#pragma once
// The argument records of the editor commands, read from the "args" argument
// by the reading engine, with its messages ("missing field `project`",
// "invalid type: string \"x\", expected a boolean", "invalid length 1, expected
// struct EditorApplyCommandArgs with 3 elements", ...) wrapped by the frame.
// Each record is accepted as an object of its keys (others ignored) or as an
// array of its fields in order.

#include <expected>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

class CommandContext;
using project_model::JsonValue;

struct EditorApplyCommandArgs {
  JsonValue project;  // raw until the bridge reads it
  JsonValue command;  // raw until the bridge reads it
  bool skip_history = false;  // null reads as false
};

struct EditorHistoryArgs {
  std::string project_id;
};

inline constexpr std::string_view kEditorArgsKey = "args";

// "args" of the call, or the frame's wrapped message.
[[nodiscard]] std::expected<EditorApplyCommandArgs, std::string> read_editor_apply_command_args(
    const CommandContext& context);
[[nodiscard]] std::expected<EditorHistoryArgs, std::string> read_editor_history_args(const CommandContext& context);

}  // namespace zelvane::desktop
