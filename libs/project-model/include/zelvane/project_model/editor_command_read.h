#pragma once
// Reading editor commands from parsed JSON.
//
// A command is {"type": tag, "payload": record} or the array [tag, payload].
// Object keys come in ascending byte order, so "payload" is met before "type"
// and is read as buffered data: everything inside it (batch items included) is
// read in buffered mode. The payload of an array-form command is read as the
// parsed value itself. The two modes share every record description and differ
// only where the protocol says: the message for an over-long array ("N elements
// in sequence" against "fewer elements in array"), a word's one-entry object
// taking {} besides null, and, for batch items, a variant index in place of the
// tag (14 for "batch").
//
// Every failure is one message text ("missing field `type`", "invalid type: null,
// expected struct SlipClipParams", ...); nothing partial is returned. Batches
// nest up to kMaxBatchNesting levels; deeper ones are refused.
// Pure functions; any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

inline constexpr std::size_t kMaxBatchNesting = 64;

// A whole command from a parsed value (object or array form).
[[nodiscard]] std::expected<EditorCommand, std::string> editor_command_from_value(const JsonValue& value);
// The same from JSON text, read over an index of it (no value tree): a text
// that does not parse gives the parser's message.
[[nodiscard]] std::expected<EditorCommand, std::string> editor_command_from_text(std::string_view text);

// The "commands" of a batch, from a parsed value or from buffered data.
[[nodiscard]] std::expected<std::vector<EditorCommand>, std::string> editor_command_list_from_value(
    const JsonValue& value);
[[nodiscard]] std::expected<std::vector<EditorCommand>, std::string> editor_command_list_from_content(
    const BufferedValue& value);

// The payload record of the command with variant index `index` (0..37).
[[nodiscard]] std::expected<EditorCommand, std::string> editor_command_payload_from_value(std::size_t index,
                                                                                          const JsonValue& payload);
[[nodiscard]] std::expected<EditorCommand, std::string> editor_command_payload_from_content(
    std::size_t index, const BufferedValue& payload);

}  // namespace zelvane::project_model
