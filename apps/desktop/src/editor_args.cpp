#include "zelvane/desktop/editor_args.h"

#include <optional>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/messages.h"

namespace zelvane::desktop {
namespace {

using project_model::describe_found;

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return project_model::invalid_type_message(describe_found(found), expected);
}

std::string too_short(std::size_t got, std::string_view record, std::size_t fields) {
  return project_model::invalid_length_message(got, project_model::struct_with_elements(record, fields));
}

std::string too_long(std::size_t got) {
  return project_model::invalid_length_message(got, "fewer elements in array");
}

std::expected<bool, std::string> read_optional_bool(const JsonValue& v) {
  if (v.is_null()) return false;
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

}  // namespace

std::expected<EditorApplyCommandArgs, std::string> read_editor_apply_command_args(JsonValue&& args) {
  static constexpr std::string_view kRecord = "EditorApplyCommandArgs";
  EditorApplyCommandArgs out;
  if (args.is_object()) {
    std::optional<JsonValue> project, command;
    // Members in key order, as the reader meets them; absent fields are reported after.
    for (auto& [key, value] : args.get_ref<JsonValue::object_t&>()) {
      if (key == "project") {
        project = std::move(value);
      } else if (key == "command") {
        command = std::move(value);
      } else if (key == "skipHistory") {
        auto skip = read_optional_bool(value);
        if (!skip) return std::unexpected(std::move(skip).error());
        out.skip_history = *skip;
      }
    }
    if (!project) return std::unexpected(project_model::missing_field_message("project"));
    if (!command) return std::unexpected(project_model::missing_field_message("command"));
    out.project = std::move(*project);
    out.command = std::move(*command);
    return out;
  }
  if (args.is_array()) {
    auto& items = args.get_ref<JsonValue::array_t&>();
    if (items.size() < 2) return std::unexpected(too_short(items.size(), kRecord, 3));
    if (items.size() > 3) return std::unexpected(too_long(items.size()));
    out.project = std::move(items[0]);
    out.command = std::move(items[1]);
    if (items.size() == 3) {
      auto skip = read_optional_bool(items[2]);
      if (!skip) return std::unexpected(std::move(skip).error());
      out.skip_history = *skip;
    }
    return out;
  }
  return std::unexpected(invalid_type(args, "struct EditorApplyCommandArgs"));
}

std::expected<EditorHistoryArgs, std::string> read_editor_history_args(const JsonValue& args) {
  const JsonValue* id = nullptr;
  if (args.is_object()) {
    const auto it = args.find("projectId");
    if (it == args.end()) return std::unexpected(project_model::missing_field_message("projectId"));
    id = &*it;
  } else if (args.is_array()) {
    const auto& items = args.get_ref<const JsonValue::array_t&>();
    if (items.empty()) return std::unexpected(too_short(0, "EditorHistoryArgs", 1));
    if (items.size() > 1) return std::unexpected(too_long(items.size()));
    id = &items[0];
  } else {
    return std::unexpected(invalid_type(args, "struct EditorHistoryArgs"));
  }
  if (!id->is_string()) return std::unexpected(invalid_type(*id, "a string"));
  return EditorHistoryArgs{id->get<std::string>()};
}

}  // namespace zelvane::desktop
