#pragma once
// The argument records of the editor commands, read from the parsed "args"
// value with the JSON reader's messages ("missing field `project`",
// "invalid type: string \"x\", expected a boolean", "invalid length 1, expected
// struct EditorApplyCommandArgs with 3 elements", ...). Each record is accepted as
// an object of its keys (others ignored) or as an array of its fields in order.

#include <expected>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

using project_model::JsonValue;

struct EditorApplyCommandArgs {
  JsonValue project;  // raw until the bridge reads it
  JsonValue command;  // raw until the bridge reads it
  bool skip_history = false;
};

struct EditorHistoryArgs {
  std::string project_id;
};

// Moves the members out of `args`.
[[nodiscard]] std::expected<EditorApplyCommandArgs, std::string> read_editor_apply_command_args(JsonValue&& args);
[[nodiscard]] std::expected<EditorHistoryArgs, std::string> read_editor_history_args(const JsonValue& args);

}  // namespace zelvane::desktop
