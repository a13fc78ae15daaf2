// Editor commands as they arrive over the command protocol or from a file:
// each must read or be refused with a message, from the parsed value and from
// buffered data alike, and what was read must be written and read back equal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"

namespace pm = zelvane::project_model;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void command_round_trip(const pm::EditorCommand& command) {
  const std::string text = pm::editor_command_to_json_text(command);
  const auto value = pm::parse_json_text(text);
  check(value.has_value());
  const auto again = pm::editor_command_from_value(*value);
  check(again.has_value());
  check(*again == command);
}

std::string list_text(const std::vector<pm::EditorCommand>& commands) {
  std::string out = "[";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i != 0) out += ',';
    pm::write_editor_command(commands[i], out);
  }
  out += ']';
  return out;
}

void list_round_trip(const std::vector<pm::EditorCommand>& commands) {
  const std::string text = list_text(commands);
  const auto value = pm::parse_json_text(text);
  check(value.has_value());
  const auto again = pm::editor_command_list_from_value(*value);
  check(again.has_value() && *again == commands);
  const auto content = pm::BufferedValue::parse_text(text);
  check(content.has_value());
  const auto buffered = pm::editor_command_list_from_content(*content);
  check(buffered.has_value() && *buffered == commands);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto value = pm::parse_json_text(text)) {
    if (const auto command = pm::editor_command_from_value(*value)) command_round_trip(*command);
    if (const auto list = pm::editor_command_list_from_value(*value)) list_round_trip(*list);
    // The payload readers on their own, for the tag the document names (or the
    // first element of an array form), in both modes.
    const pm::JsonValue* payload = nullptr;
    std::optional<std::size_t> index;
    if (value->is_object()) {
      const auto type = value->find("type");
      const auto body = value->find("payload");
      if (type != value->end() && type->is_string()) index = pm::editor_command_index(type->get<std::string>());
      if (body != value->end()) payload = &*body;
    } else if (value->is_array() && value->size() == 2) {
      if ((*value)[0].is_string()) index = pm::editor_command_index((*value)[0].get<std::string>());
      payload = &(*value)[1];
    }
    if (index && payload) {
      const auto parsed = pm::editor_command_payload_from_value(*index, *payload);
      const auto buffered = pm::editor_command_payload_from_content(*index, pm::BufferedValue::from_json(*payload));
      if (parsed) command_round_trip(*parsed);
      if (buffered) command_round_trip(*buffered);
    }
  }

  if (const auto content = pm::BufferedValue::parse_text(text)) {
    if (const auto list = pm::editor_command_list_from_content(*content)) list_round_trip(*list);
  }
  return 0;
}
