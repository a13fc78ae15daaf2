/*
 * Receives the browser's redirect at the end of a sign-in on a small HTTP server bound to
 * 127.0.0.1. start() binds the port, and wait_for_callback then serves requests until a callback
 * decides, an ender reports failure or the time runs out. judge_callback turns a request target
 * into a page and possibly an outcome, and the first outcome is handed to the waiting thread
 * through a promise. The decided flag, under the mutex of Impl, keeps that promise from being set
 * twice, and a server can be waited on once.
 */
#include "zelvane/desktop/oauth/callback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/net/url.h"

namespace zelvane::desktop::oauth {

namespace {

struct PageCase {
  std::string_view title;
  std::string_view colour;
};
constexpr PageCase kSuccessPage{"Signed in", "#22c55e"};
constexpr PageCase kFailurePage{"Sign-in failed", "#ef4444"};
constexpr std::string_view kSignedIn = "You're signed in.";
constexpr std::string_view kMismatchMessage = "Security check failed (state mismatch).";
constexpr std::string_view kStateMismatch = "state mismatch";

// Works character by character, so an ampersand already in the text is escaped too: "a&lt;"
// becomes "a&amp;lt;". Text must therefore pass through here once only.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

CallbackReply page_reply(const PageCase& page, std::string_view message, CallbackOutcome outcome) {
  return {200, "text/html; charset=utf-8", sign_in_result_page(page.title, page.colour, message), std::move(outcome)};
}

// The empty outcome marks a reply that settles nothing, so the server goes on waiting after
// sending it.
CallbackReply text_reply(int status, std::string_view text) { return {status, "text/plain", std::string(text), {}}; }

// What a query carries that the callback reads.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

std::string form_text(std::string_view encoded) {
  return base::lossy_utf8(net::form_decode(encoded), base::Utf8Replacement::maximal_subpart);
}

// Walks the pairs from left to right, and a repeated key keeps its last value. Keys are decoded
// before they are compared, so an encoded spelling of "code" matches as well.
CallbackQuery read_query(std::string_view query) {
  CallbackQuery read;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string key = form_text(pair.substr(0, eq));
    // A key without "=" still counts as present, with an empty value: the query "code" gives a
    // code of "".
    std::string value = eq == std::string_view::npos ? std::string() : form_text(pair.substr(eq + 1));
    if (key == "code") {
      read.code = std::move(value);
    } else if (key == "state") {
      read.state = std::move(value);
    } else if (key == "error") {
      read.error = std::move(value);
    } else if (key == "error_description" && read.error) {
      // The description is added only to an error already read:
      // "error=access_denied&error_description=No" gives "access_denied (No)".
      read.error = *read.error + " (" + value + ")";
    }
  }
  return read;
}

}  // namespace

// Literal braces in the CSS and script are doubled because fmt reads single ones as placeholders.
// The title and message are escaped, while colour goes into the style rule as given, so it must be
// a plain CSS colour.
std::string sign_in_result_page(std::string_view title, std::string_view colour, std::string_view message) {
  const std::string shown_title = escape_html(title);
  return fmt::format(
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Zelvane \xE2\x80\x93 {0}</title>\n"
      "<style>\n"
      "body {{ font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", sans-serif; background: #0a0a0a; "
      "color: #fafafa; margin: 0; display: flex; align-items: center; justify-content: center; min-height: 100vh; "
      "}}\n"
      ".card {{ text-align: center; padding: 48px 32px; max-width: 420px; }}\n"
      ".dot {{ width: 64px; height: 64px; border-radius: 50%; background: {1}; margin: 0 auto 24px; }}\n"
      "h1 {{ font-size: 22px; margin: 0 0 8px; font-weight: 600; }}\n"
      "p {{ color: #a1a1aa; line-height: 1.6; margin: 0; }}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"card\">\n"
      "<div class=\"dot\"></div>\n"
      "<h1>{0}</h1>\n"
      "<p>{2}</p>\n"
      "<p style=\"margin-top: 24px; font-size: 13px;\">You can close this tab and return to Zelvane.</p>\n"
      "</div>\n"
      "<script>setTimeout(function () {{ try {{ window.close(); }} catch (e) {{}} }}, 1500);</script>\n"
      "</body>\n"
      "</html>\n",
      shown_title, colour, escape_html(message));
}

// Gives nullopt when the target does not parse, a reply without an outcome for requests that are
// not a callback, and a reply with an outcome for those that end the sign-in.
std::optional<CallbackReply> judge_callback(std::string_view target, std::string_view expected_state) {
  // A request target holds only path and query, so a scheme and host are put in front to make it a
  // full URL.
  const auto address = net::parse_url("http://127.0.0.1" + std::string(target));
  if (!address) return std::nullopt;
  if (address->path != "/callback") return text_reply(404, "not found");
  const CallbackQuery query = read_query(address->query);
  if (!query.error && !query.code) return text_reply(200, "missing code");
  // Comes before error and code are acted on, so a provider error with the wrong state is reported
  // as a mismatch and its text is not shown.
  if (query.state.value_or("") != expected_state) {
    return page_reply(kFailurePage, kMismatchMessage, std::unexpected(std::string(kStateMismatch)));
  }
  // If a query carries both an error and a code, the error wins.
  if (query.error) {
    return page_reply(kFailurePage, "Provider returned: " + *query.error, std::unexpected(*query.error));
  }
  return page_reply(kSuccessPage, kSignedIn, CallbackCode{*query.code, *query.state});
}

// Binds to port 0, left by the zeroed address, so the system picks a free port, and getsockname
// reads it back. The socket is closed before returning, so the port is not reserved and start()
// may still fail to bind it.
std::expected<std::uint16_t, std::string> pick_callback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(base::errno_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 1) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Saved before close, which may overwrite errno. The && chain stops at the first failing call,
  // so this is that call's error.
  const int error = errno;
  ::close(fd);
  if (!bound) return std::unexpected(base::errno_text(error));
  return ntohs(address.sin_port);
}

// Where the enders of a server find it while it lives.
struct CallbackServer::EnderLink {
  // Guards impl. An ender holds this lock for the whole of its call, so the server cannot be torn
  // down underneath it.
  std::mutex mutex;
  Impl* impl = nullptr;
};

struct CallbackServer::Impl {
  httplib::Server http;
  std::shared_ptr<EnderLink> link = std::make_shared<EnderLink>();
  std::thread serving;
  std::atomic<bool> listening_ended{false};
  std::atomic<bool> stop_asked{false};
  std::mutex mutex;
  std::string expected_state;
  // Set exactly once; a second set_value would throw. Each place that sets it first checks and
  // raises decided under the mutex.
  std::promise<std::optional<CallbackOutcome>> delivered;
  bool decided = false;
  bool stopped = false;  // the waiting side's own

  // Runs on the server's one worker thread, one request at a time.
  void answer(const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard held(mutex);
    auto reply = judge_callback(request.target, expected_state);
    if (!reply) {
      response.status = 500;
      return;
    }
    response.status = reply->status;
    response.set_content(reply->body, reply->content_type.c_str());
    // A 404 or "missing code" reply settles nothing. Once decided, a later request still gets its
    // page but cannot change the outcome.
    if (!reply->outcome || decided) return;
    decided = true;
    delivered.set_value(std::move(reply->outcome));
    // Accepts nothing more; this page is still written before the serving
    // thread ends.
    stop_listening();
  }

  // An ender's failure. The waiting side, woken by it, stops the server: a
  // server stopped from here before it runs would never stop listening.
  void fail(std::string failure) {
    const std::lock_guard held(mutex);
    if (decided) return;
    decided = true;
    delivered.set_value(CallbackOutcome(std::unexpected(std::move(failure))));
  }

  // The serving thread: listens until stopped, then delivers "no outcome"
  // when nothing decided.
  void serve() {
    serving = std::thread([this] {
      http.listen_after_bind();
      // Also reached when listening ends by failure, which lets the polling loop in stop() finish
      // without ever having seen the server run.
      listening_ended = true;
      const std::lock_guard held(mutex);
      if (!decided) {
        decided = true;
        delivered.set_value(std::nullopt);
      }
    });
  }

  // The library stops only a server that is running, and once.
  void stop_listening() {
    // exchange returns the old value, so only the first caller gets through, be it the worker in
    // answer() or the waiting side in stop().
    if (!stop_asked.exchange(true)) http.stop();
  }

  // Stops and joins the serving thread. A server that never served is
  // served for a moment, so that stopping it closes its socket.
  void stop() {
    // wait_for_callback stops the server and the destructor calls this again; the second call
    // returns here instead of joining twice.
    if (std::exchange(stopped, true)) return;
    if (!serving.joinable()) serve();
    while (!http.is_running() && !listening_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (http.is_running()) stop_listening();
    serving.join();
  }
};

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  const std::lock_guard held(impl_->link->mutex);
  impl_->link->impl = impl_.get();
}

// Clears the link first, so enders called from now on do nothing. The link's lock is released
// before stop(), which may block while the serving thread finishes.
CallbackServer::~CallbackServer() {
  {
    const std::lock_guard held(impl_->link->mutex);
    impl_->link->impl = nullptr;
  }
  impl_->stop();
}

// The closure shares ownership of the link, not of the server, so it may outlive the server and be
// called from another thread. Locks are taken in the order link, then Impl.
CallbackServer::WaitEnder CallbackServer::ender() {
  return [link = impl_->link](std::string failure) {
    const std::lock_guard held(link->mutex);
    if (link->impl != nullptr) link->impl->fail(std::move(failure));
  };
}

std::expected<std::unique_ptr<CallbackServer>, std::string> CallbackServer::start(std::uint16_t port) {
  auto impl = std::make_unique<Impl>();
  // Stays valid after impl is moved into the CallbackServer, since moving a unique_ptr leaves the
  // object where it is.
  Impl* self = impl.get();
  // One worker: requests are answered in the order they arrive. One request
  // per connection: an idle browser connection never holds the worker.
  impl->http.new_task_queue = [] { return new httplib::ThreadPool(1); };
  impl->http.set_keep_alive_max_count(1);
  const auto handler = [self](const httplib::Request& request, httplib::Response& response) {
    self->answer(request, response);
  };
  impl->http.Get(".*", handler);
  impl->http.Post(".*", handler);
  impl->http.Put(".*", handler);
  impl->http.Patch(".*", handler);
  impl->http.Delete(".*", handler);
  impl->http.Options(".*", handler);
  // bind_to_port reports only true or false, so errno is cleared first to tell a fresh system
  // error from an old one. If it is still 0, the message names the port instead.
  errno = 0;
  if (!impl->http.bind_to_port("127.0.0.1", port)) {
    const int error = errno;
    return std::unexpected(error != 0 ? base::errno_text(error) : fmt::format("cannot listen on 127.0.0.1:{}", port));
  }
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(impl)));
}

// May be called once per server, because a promise gives out its future a single time. An ender's
// failure that came earlier is already in the promise, so the wait then ends at once.
CallbackOutcome CallbackServer::wait_for_callback(std::string expected_state, std::chrono::milliseconds wait) {
  Impl& impl = *impl_;
  {
    const std::lock_guard held(impl.mutex);
    // Has to be set before serve() starts, or an early callback would be compared with an empty
    // state.
    impl.expected_state = std::move(expected_state);
  }
  auto outcome = impl.delivered.get_future();
  impl.serve();
  (void)outcome.wait_for(wait);
  impl.stop();
  // Set by now: by a deciding request, or by the serving thread's end.
  if (auto decided = outcome.get()) return std::move(*decided);
  // Reached when the serving thread ended with nothing decided. A callback that gets in after the
  // wait expires but before listening stops is still returned above.
  return std::unexpected(std::string(kSignInTimedOut));
}

}  // namespace zelvane::desktop::oauth
