/*
 * Answers the desktop's Google and Apple sign-in commands through one shared path: read the
 * arguments, find the provider's base address, run its loopback flow as blocking work on the async
 * runtime, and answer with the code result as JSON. The two entry points differ only in the
 * service and the flow function they pass on. A failure at any of these steps becomes a rejected
 * answer that carries its text.
 */
#include "zelvane/desktop/oauth/sign_in_commands.h"

#include <expected>
#include <memory>
#include <string>

#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/cloud_services/sign_in.h"
#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/desktop_shell.h"

namespace zelvane::desktop {

namespace {

namespace cs = cloud_services;

using Flow = std::expected<cs::OAuthCodeResult, std::string> (*)(const cs::SignInRequest&, const cs::SignInRoute&);

// The desktop's browser opener as the flow's; none when the shell has none.
cs::BrowserOpen browser_of(std::shared_ptr<UrlOpener> opener) {
  if (!opener) return {};
  // The closure shares ownership of the opener, so the opener lives as long as the route that
  // carries it.
  return [opener = std::move(opener)](const std::string& address, cs::BrowserLateEnd late_end) {
    return opener->open(address, std::move(late_end));
  };
}

CommandAnswer run_sign_in_command(CommandContext& context, cs::Service provider, Flow flow) {
  auto client_id = codec_arg<std::string>(context, "clientId");
  if (!client_id) return CommandAnswer::rejected(std::move(client_id).error());
  auto scope = optional_codec_arg<std::string>(context, "scope");
  if (!scope) return CommandAnswer::rejected(std::move(scope).error());
  auto base = cs::service_base(provider);
  if (!base) return CommandAnswer::rejected(std::move(base).error());
  cs::SignInRoute route{.authorize_base = std::move(*base), .opener = browser_of(context.desktop().url_opener)};
  // Only Apple's route gets a bridge address, built from the backend's base; a missing backend
  // address therefore rejects Apple sign-in and leaves Google's alone.
  if (provider == cs::Service::apple_auth) {
    auto backend = cs::service_base(cs::Service::backend);
    if (!backend) return CommandAnswer::rejected(std::move(backend).error());
    route.bridge = *backend + "/auth/apple-bridge";
  }
  const cs::SignInRequest request{std::move(*client_id), std::move(*scope)};
  // Starts as an error because the variable needs some value before the flow assigns it; it is
  // read only once run_blocking has reported success.
  std::expected<cs::OAuthCodeResult, std::string> result = std::unexpected(std::string());
  // The closure borrows request, route and result from this stack frame, so run_blocking must not
  // return before the closure has finished.
  auto ran = context.runtime().run_blocking([&] { result = flow(request, route); });
  // Two layers can fail: ran tells whether the task itself completed, result whether the flow
  // inside it got a code.
  if (!ran) return CommandAnswer::rejected("oauth task panicked: " + ran.error());
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return CommandAnswer::json(cs::oauth_code_result_json(*result));
}

}  // namespace

CommandAnswer start_oauth_google(CommandContext& context) {
  return run_sign_in_command(context, cs::Service::google_auth, &cs::google_sign_in_loopback);
}

CommandAnswer start_oauth_apple(CommandContext& context) {
  return run_sign_in_command(context, cs::Service::apple_auth, &cs::apple_sign_in_loopback);
}

}  // namespace zelvane::desktop
