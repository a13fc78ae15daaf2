#pragma once
// The loopback page where a browser sign-in's redirect lands: one server per
// sign-in, on 127.0.0.1 only, serving one request at a time in arrival order
// until a request decides the outcome or the wait runs out.
//
//   pick_callback_port()            a free port on 127.0.0.1 (the system's error text)
//   CallbackServer::start(port)     bound and listening at once, serving nothing yet
//   server.wait_for_callback(state) serves on a thread of its own; blocks until an
//                                   outcome or the wait's end, then stops the
//                                   server (port and thread released) and answers
//   server.ender()                  a handle that ends the wait with a failure from
//                                   any thread (the browser's opener failing late)
//
// One request per connection (HTTP/1.x, answered with "Connection: close"),
// each connection within kCallbackRequestDeadline from being taken up to its
// reply, else cut without a reply; a head of at most 16 KiB. A request line
// that does not read, or a chunked body, is answered 400; a body past
// kCallbackPayloadBytes 413; HEAD gets the head alone. Each other request,
// whatever its method (only its target is read):
//   target not an address after "http://127.0.0.1"   500, empty
//   path other than exactly /callback                 404 "not found"
//   query read as form data: the last code, state and error count; an
//   error_description after an error makes it "ERROR (DESCRIPTION)"
//   state missing or not the expected one, with a code or an error
//                                                     the mismatch page, "state mismatch"
//   an error (a code beside it or not)                the error page, the error text
//   no code                                           200 "missing code", serving goes on
//   a code                                            the success page, {code, state}
// An error callback is judged by its state first, so that no other program on
// this machine can end a sign-in (or put its text on the page) without it.
// Pages are 200 "text/html; charset=utf-8" (sign_in_result_page); the page is
// written before the waiting caller answers.
//
// The wait ending without an outcome, or the server failing, answers
// kSignInTimedOut.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::cloud_services {

inline constexpr std::string_view kSignInTimedOut = "OAuth sign-in timed out. Please try again.";
inline constexpr std::chrono::milliseconds kSignInWait = std::chrono::seconds(300);
// From the moment a connection is taken up to its reply: past it the
// connection is cut, however steadily its bytes come, and the next is served.
inline constexpr std::chrono::milliseconds kCallbackRequestDeadline = std::chrono::seconds(10);
// The most body bytes a request may carry.
inline constexpr std::size_t kCallbackPayloadBytes = 64 * 1024;

// The code and state a successful redirect carried.
struct CallbackCode {
  std::string code;
  std::string state;

  friend bool operator==(const CallbackCode&, const CallbackCode&) = default;
};
// A success, or the failure's message.
using CallbackOutcome = std::expected<CallbackCode, std::string>;

// What one request is answered, and the outcome when it decides.
struct CallbackReply {
  int status = 200;
  std::string content_type{};
  std::string body{};
  std::optional<CallbackOutcome> outcome{};
};

// The reply to one request target (path and query as received); none when
// the target is no address.
[[nodiscard]] std::optional<CallbackReply> judge_callback(std::string_view target, std::string_view expected_state);

// The HTML result page: title, a dot of `colour` and the message, & < > " '
// of the title and message escaped.
[[nodiscard]] std::string sign_in_result_page(std::string_view title, std::string_view colour,
                                              std::string_view message);

[[nodiscard]] std::expected<std::uint16_t, std::string> pick_callback_port();

class CallbackServer {
 public:
  // Bound to 127.0.0.1:port; the system's error text.
  // `request_deadline` bounds each connection (tests shorten it).
  [[nodiscard]] static std::expected<std::unique_ptr<CallbackServer>, std::string> start(
      std::uint16_t port, std::chrono::milliseconds request_deadline = kCallbackRequestDeadline);
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Once per server.
  [[nodiscard]] CallbackOutcome wait_for_callback(std::string expected_state,
                                                  std::chrono::milliseconds wait = kSignInWait);

  // Decides the outcome as the failure given, unless something decided
  // first; called before the wait begins, the wait answers it at once.
  // Copies may be called from any thread and may outlive the server: once
  // it is gone they do nothing.
  using WaitEnder = std::function<void(std::string failure)>;
  [[nodiscard]] WaitEnder ender();

 private:
  struct Impl;
  struct EnderLink;
  explicit CallbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvane::cloud_services
