#pragma once
// The argument record of "agent_dispatch_action", read from the parsed "args"
// value by the record reading engine, with the JSON reader's messages
// ("missing field `context`", "invalid type: floating point `1.5`, expected
// i64", "invalid length 2, expected struct AgentDispatchArgs with 3 elements").
// Both records come as an object of their keys (others ignored) or as an array
// of their fields in order. A key given twice in the text was already settled
// by the parser (the last value counts).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::desktop {

using JsonValue = nlohmann::json;
class CommandContext;

struct AgentDispatchContext {
  std::optional<std::string> selected_element_id;  // null and absent: none; "" is a selection
  std::optional<std::string> selected_track_id;
  std::int64_t playhead_time_ticks = 0;  // required, a whole number in the signed 64-bit range
};

struct AgentDispatchArgs {
  std::string action_type;
  project_model::JsonBox parameters;  // any value; null when absent
  AgentDispatchContext context;
};

// Moves the members out of `args`.
[[nodiscard]] std::expected<AgentDispatchArgs, std::string> read_agent_dispatch_args(JsonValue&& args);
// The command's "args", with the frame's wrapped messages.
[[nodiscard]] std::expected<AgentDispatchArgs, std::string> agent_dispatch_args(const CommandContext& context);
[[nodiscard]] std::expected<AgentDispatchContext, std::string> read_agent_dispatch_context(const JsonValue& value);

}  // namespace zelvane::desktop
