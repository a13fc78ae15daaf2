#include "zelvane/desktop/editor_args.h"

#include <optional>

#include <fmt/format.h>

#include "zelvane/desktop/json_text.h"

namespace zelvane::desktop {
namespace {

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(found), expected);
}

std::string too_short(std::size_t got, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", got, record, fields,
                     fields == 1 ? "" : "s");
}

std::string too_long(std::size_t got) { return fmt::format("invalid length {}, expected fewer elements in array", got); }

std::expected<bool, std::string> read_optional_bool(const JsonValue& v) {
  if (v.is_null()) return false;
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

}  // namespace

std::string describe_unexpected(const JsonValue& value) {
  using V = JsonValue::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded: return "null";
    case V::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case V::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case V::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case V::number_float: {
      std::string out = "floating point `";
      append_float_text(out, value.get<double>());
      out += '`';
      return out;
    }
    case V::string: {
      std::string out = "string ";
      append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case V::array: return "sequence";
    case V::binary: return "byte array";
    case V::object: return "map";
  }
  return "null";
}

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
    if (!project) return std::unexpected(std::string("missing field `project`"));
    if (!command) return std::unexpected(std::string("missing field `command`"));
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
    if (it == args.end()) return std::unexpected(std::string("missing field `projectId`"));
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
