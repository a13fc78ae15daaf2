#pragma once
// Bodies of the assistant's routed commands.
//
//   agent_dispatch_action {actionType, parameters?, context} -> {ok, code, message?, planned?}
//
// Synchronous and without state: once its argument is read the command always
// answers (refusals are answers with ok false); only an unreadable argument
// rejects the call, with the frame's argument error.

#include "zelvane/desktop/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer agent_dispatch_action(CommandContext& context);

}  // namespace zelvane::desktop
