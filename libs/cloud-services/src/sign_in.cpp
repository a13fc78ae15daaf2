/*
 * Signs a user in with Google or Apple through the browser and a callback server on this machine.
 * Each provider's function gives run_loopback a builder that makes the authorize address once the
 * port is known; run_loopback binds the server, calls the builder, opens the browser and waits for
 * a callback with the expected state. The code that comes back is returned with the redirect
 * address that was used, and for Google with the verifier behind the challenge. Random states and
 * verifiers come from OpenSSL, and a failure at one of these steps returns as text.
 */
#include "zelvane/cloud_services/sign_in.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

#include "zelvane/base/base64.h"
#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using project_model::field;
using project_model::Presence;

// The verifier is optional and written as null when absent, which is the case for an Apple result.
constexpr project_model::Field<OAuthCodeResult> kCodeResultFields[] = {
    field<&OAuthCodeResult::code>("code", Presence::Required),
    field<&OAuthCodeResult::state>("state", Presence::Required),
    field<&OAuthCodeResult::redirect_uri>("redirect_uri", Presence::Required),
    field<&OAuthCodeResult::code_verifier>("code_verifier", Presence::OptionalWrittenNull),
};
constexpr project_model::RecordDesc<OAuthCodeResult> kCodeResultDesc{"OAuthCodeResult", kCodeResultFields};

// Letters and digits only, 62 in all, so a drawn text needs no escaping in an address.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kStateLength = 32;
// PKCE takes verifiers of 43 to 128 characters, so a change here must stay in that range.
constexpr std::size_t kVerifierLength = 64;
constexpr std::string_view kGoogleScope = "openid email profile";
constexpr std::string_view kAppleScope = "name email";

// Takes the oldest error off OpenSSL's queue for this thread; a code of 0 means the queue was
// empty, and a general text stands in.
std::string openssl_error_text() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "the random generator failed";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// The address to open and the state its callback must carry.
struct AuthorizeAddress {
  std::string address;
  std::string expected_state;
};
using AddressForPort = std::function<std::expected<AuthorizeAddress, std::string>(std::uint16_t port)>;

constexpr std::string_view kOpenFailed = "failed to open browser: ";

// A port, a server bound on it, the browser opened on the address for that
// port, then the wait for its callback. An opener that fails after it was
// let go ends the wait with its failure: no callback is coming.
std::expected<CallbackCode, std::string> run_loopback(const SignInRoute& route, const AddressForPort& address) {
  // The order matters: the address needs the port, and the server must be listening before the
  // browser opens, or a quick callback would find nobody there.
  const auto port = pick_callback_port();
  if (!port) return std::unexpected("failed to pick port: " + port.error());
  auto server = CallbackServer::start(*port);
  if (!server) return std::unexpected("failed to bind loopback server: " + server.error());
  auto built = address(*port);
  if (!built) return std::unexpected(std::move(built).error());
  if (!route.opener) return std::unexpected(fmt::format("{}no browser opener", kOpenFailed));
  // Holds the ender rather than the server, for an opener that reports after it has returned. Only
  // a failure ends the wait; a late success changes nothing, as the callback is still to come.
  const auto late_end = [end = (*server)->ender()](std::expected<void, std::string> ended) {
    if (!ended) end(fmt::format("{}{}", kOpenFailed, ended.error()));
  };
  // A failure known at once returns here without waiting; one that comes later goes through
  // late_end and gets the same prefix.
  if (auto opened = route.opener(built->address, late_end); !opened) {
    return std::unexpected(fmt::format("{}{}", kOpenFailed, opened.error()));
  }
  return (*server)->wait_for_callback(std::move(built->expected_state), route.wait);
}

}  // namespace

std::string oauth_code_result_json(const OAuthCodeResult& result) {
  std::string out;
  project_model::write_record_text(kCodeResultDesc, result, out, project_model::KeyOrder::Declaration);
  return out;
}

// Draws 64 random bytes at a time and maps the accepted ones to letters and digits until the
// length is reached. Byte 247 gives 247 % 62 = 61, the last character, while 248 would start again
// at the first and favour the low ones, so it is skipped. A length of 0 returns empty text without
// drawing.
std::expected<std::string, std::string> random_sign_in_text(std::size_t length) {
  // 248 = 4 * 62: bytes at or above it are drawn again, so every character
  // is equally likely.
  constexpr unsigned kAccepted = 4 * kAlphabet.size();
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 64> pool{};
  while (out.size() < length) {
    if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) return std::unexpected(openssl_error_text());
    for (const unsigned char byte : pool) {
      if (byte >= kAccepted || out.size() == length) continue;
      out.push_back(kAlphabet[byte % kAlphabet.size()]);
    }
  }
  return out;
}

// The S256 challenge of PKCE: the SHA-256 of the verifier in URL-safe base64 without padding. The
// 32 digest bytes encode to 44 characters, the last of them '=', so the result has 43.
std::string code_challenge(std::string_view verifier) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string text = base::base64_encode(digest);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::expected<OAuthCodeResult, std::string> google_sign_in_loopback(const SignInRequest& request,
                                                                    const SignInRoute& route) {
  // Filled by the builder below, because the redirect address depends on a port that run_loopback
  // picks. They outlive the call so that the result carries the very values the authorize address
  // was built from.
  std::string redirect_uri;
  std::string verifier;
  const auto address = [&](std::uint16_t port) -> std::expected<AuthorizeAddress, std::string> {
    redirect_uri = fmt::format("http://127.0.0.1:{}/callback", port);
    auto state = random_sign_in_text(kStateLength);
    if (!state) return std::unexpected(std::move(state).error());
    auto drawn = random_sign_in_text(kVerifierLength);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    verifier = std::move(*drawn);
    // The default applies only when no scope was given; a given empty scope is sent as it is.
    const std::string scope = request.scope.value_or(std::string(kGoogleScope));
    std::string url = fmt::format(
        "{}/o/oauth2/v2/auth?client_id={}&redirect_uri={}&response_type=code&scope={}&state={}&code_challenge={}"
        "&code_challenge_method=S256&access_type=offline&prompt=consent",
        route.authorize_base, net::percent_encode(request.client_id), net::percent_encode(redirect_uri),
        net::percent_encode(scope), net::percent_encode(*state), net::percent_encode(code_challenge(verifier)));
    return AuthorizeAddress{std::move(url), std::move(*state)};
  };
  auto callback = run_loopback(route, address);
  if (!callback) return std::unexpected(std::move(callback).error());
  return OAuthCodeResult{std::move(callback->code), std::move(callback->state), std::move(redirect_uri),
                         std::move(verifier)};
}

// Redirects to route.bridge instead of the loopback address and sends no code challenge, so the
// result has no verifier. The bridge address is the same for each sign-in, which is why the port
// travels in the state.
std::expected<OAuthCodeResult, std::string> apple_sign_in_loopback(const SignInRequest& request,
                                                                   const SignInRoute& route) {
  const auto address = [&](std::uint16_t port) -> std::expected<AuthorizeAddress, std::string> {
    auto random = random_sign_in_text(kStateLength);
    if (!random) return std::unexpected(std::move(random).error());
    const std::string scope = request.scope.value_or(std::string(kAppleScope));
    // With port 50000 the state sent is "50000|" and then the random text. The server is told to
    // expect the random part alone, so the callback that reaches it must come without the port
    // prefix.
    const std::string state = fmt::format("{}|{}", port, *random);
    std::string url = fmt::format(
        "{}/auth/authorize?client_id={}&redirect_uri={}&response_type=code+id_token&response_mode=form_post"
        "&scope={}&state={}",
        route.authorize_base, net::percent_encode(request.client_id), net::percent_encode(route.bridge),
        net::percent_encode(scope), net::percent_encode(state));
    return AuthorizeAddress{std::move(url), std::move(*random)};
  };
  auto callback = run_loopback(route, address);
  if (!callback) return std::unexpected(std::move(callback).error());
  return OAuthCodeResult{std::move(callback->code), std::move(callback->state), route.bridge, std::nullopt};
}

}  // namespace zelvane::cloud_services
