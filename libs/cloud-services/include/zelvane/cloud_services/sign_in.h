#pragma once
// Sign-in with Google or Apple through the system browser: the authorization
// code arrives on the loopback callback server (callback_server.h) and goes
// back to the interface with what exchanging it needs. The core exchanges no
// code and keeps nothing of a sign-in.
//
//   start_oauth_google  async; {clientId, scope?} -> {"code","state","redirect_uri","code_verifier"}
//   start_oauth_apple   async; {clientId, scope?} -> {"code","state","redirect_uri","code_verifier":null}
//
// Road: the authorization base is judged (service_addresses.h; a refused
// override fails before a port is picked), a port picked, the server bound,
// the address opened in the browser (the route's opener; the desktop's browser opener in the program), the
// callback awaited on the blocking pool for at most 300 s.
//
//   Google  BASE/o/oauth2/v2/auth?client_id=C&redirect_uri=http%3A%2F%2F127.0.0.1%3APORT%2Fcallback
//           &response_type=code&scope=S&state=STATE&code_challenge=CHALLENGE
//           &code_challenge_method=S256&access_type=offline&prompt=consent
//           STATE 32 and the verifier 64 characters of A-Z a-z 0-9 (OpenSSL's
//           generator); CHALLENGE the verifier's SHA-256 in base64url without
//           padding (43 characters); scope default "openid email profile"
//   Apple   BASE/auth/authorize?client_id=C&redirect_uri=BRIDGE&response_type=code+id_token
//           &response_mode=form_post&scope=S&state=PORT%7CRANDOM
//           BRIDGE the backend's base + "/auth/apple-bridge", which forwards
//           the code with RANDOM alone as the state; scope default "name email"
// Values percent-encoded by net::percent_encode; a scope given empty is sent
// empty (null is absent).
//
// Messages: "failed to pick port: " + cause, "failed to bind loopback server: "
// + cause, "failed to open browser: " + the opener's text (the server closed
// unserved; an opener that fails after it was let go ends the wait with it
// as soon as it fails), the callback's (callback_server.h), "oauth task
// panicked: " + the runtime's description.
//
// Thread-safe; a flow blocks its thread until its callback decides or its
// wait ends.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/cloud_services/callback_server.h"

namespace zelvane::cloud_services {

struct OAuthCodeResult {
  std::string code{};
  std::string state{};
  std::string redirect_uri{};
  std::optional<std::string> code_verifier{};  // Google's; none (null) for Apple

  friend bool operator==(const OAuthCodeResult&, const OAuthCodeResult&) = default;
};

[[nodiscard]] std::string oauth_code_result_json(const OAuthCodeResult& result);

// `length` characters drawn uniformly from A-Z a-z 0-9 by a cryptographically
// secure generator; its failure text when it has none.
[[nodiscard]] std::expected<std::string, std::string> random_sign_in_text(std::size_t length);
// base64url without padding of the SHA-256 of the verifier (PKCE S256).
[[nodiscard]] std::string code_challenge(std::string_view verifier);

struct SignInRequest {
  std::string client_id{};
  std::optional<std::string> scope{};
};

// How an opener that was let go while it still ran ended after all: nothing,
// or its error text. Told once, on a thread of the opener's, possibly after
// the sign-in stopped waiting for a browser.
using BrowserLateEnd = std::function<void(std::expected<void, std::string> ended)>;
// Opens the address in the browser: nothing once the browser has been asked,
// the opener's error text otherwise. `late_end` hears the end of an opener
// still running when this answers.
using BrowserOpen =
    std::function<std::expected<void, std::string>(const std::string& address, BrowserLateEnd late_end)>;

// Where one sign-in goes and how it meets the browser.
struct SignInRoute {
  std::string authorize_base{};  // the provider's authorization base
  std::string bridge{};          // Apple: the backend's bridge address
  BrowserOpen opener{};          // empty: "failed to open browser: no browser opener"
  std::chrono::milliseconds wait = kSignInWait;
};

[[nodiscard]] std::expected<OAuthCodeResult, std::string> google_sign_in_loopback(const SignInRequest& request,
                                                                                  const SignInRoute& route);
[[nodiscard]] std::expected<OAuthCodeResult, std::string> apple_sign_in_loopback(const SignInRequest& request,
                                                                                 const SignInRoute& route);

}  // namespace zelvane::cloud_services
