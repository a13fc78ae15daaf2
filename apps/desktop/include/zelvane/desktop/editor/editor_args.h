#pragma once
// The argument records of the editor commands, read from the "args" argument
// by the reading engine, with its messages ("missing field `project`",
// "invalid type: string \"x\", expected a boolean", "invalid length 1, expected
// struct EditorApplyCommandArgs with 3 elements", ...) wrapped by the frame.
// Each record is accepted as an object of its keys (others ignored) or as an
// array of its fields in order.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

class CommandContext;
using project_model::JsonValue;

// A JSON argument kept as its text until its reader runs: a view into the
// request's text with its node in the request's index (valid while the call's
// context lives), or, made from a parsed value (tests, headless callers),
// compact text of its own.
class RawJson {
 public:
  RawJson() = default;
  RawJson(std::string_view view, project_model::JsonTape::Index node) : view_(view), node_(node) {}
  RawJson(const JsonValue& value);  // NOLINT: implicit, as the value it stands for
  [[nodiscard]] std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }
  // The value's node in EditorApplyCommandArgs::index.
  [[nodiscard]] project_model::JsonTape::Index node() const { return node_; }

 private:
  std::string_view view_ = "null";
  project_model::JsonTape::Index node_ = 0;
  std::optional<std::string> owned_;
};

struct EditorApplyCommandArgs {
  RawJson project;            // raw until the bridge reads it
  RawJson command;            // raw until the bridge reads it
  bool skip_history = false;  // null reads as false
  // The index of the request's "args" text when read from it (the project's
  // own nodes among it); none when the texts are the args' own. The bridge
  // may rebase it (JsonTape::rebase_on_canonical_text).
  std::shared_ptr<project_model::JsonTape> index = nullptr;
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
