#pragma once
// The one table of routed commands with their metadata.
//
// Every command the interface may invoke joins this table: its exact name, its
// road (synchronous on the calling thread, or asynchronous on the runtime),
// whether it takes the managed AppState, the keys of its named arguments in
// reading order, the kind of its answer, and its body. The frame around every
// body is the same (command_context.h).

#include <span>
#include <string_view>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

enum class Road { sync, async };

using CommandBody = CommandAnswer (*)(CommandContext& context);

struct RoutedCommand {
  std::string_view name;  // 4 to 31 bytes, matched exactly
  Road road;
  bool takes_state;
  std::span<const std::string_view> arguments;  // keys, in reading order
  AnswerKind answer;                            // json or bytes on success
  CommandBody body;
};

inline constexpr std::size_t kMinCommandName = 4;
inline constexpr std::size_t kMaxCommandName = 31;

// The commands of this program, each name once.
[[nodiscard]] std::span<const RoutedCommand> routed_commands() noexcept;

}  // namespace zelvane::desktop
