#pragma once
// The sign-in commands (the flows, their addresses and messages are
// zelvane/cloud_services/sign_in.h's):
//
//   start_oauth_google  async; {clientId, scope?} -> {"code","state","redirect_uri","code_verifier"}
//   start_oauth_apple   async; {clientId, scope?} -> {"code","state","redirect_uri","code_verifier":null}
//
// Each reads its arguments, judges the authorization base (and for Apple the
// backend's, whose bridge it names), then runs the flow on the blocking pool
// with the desktop's browser opener; a flow that throws answers
// "oauth task panicked: " + the runtime's description. Thread-safe.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;

CommandAnswer start_oauth_google(CommandContext& context);
CommandAnswer start_oauth_apple(CommandContext& context);

}  // namespace zelvane::desktop
