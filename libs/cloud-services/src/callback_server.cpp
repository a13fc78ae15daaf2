/*
 * Runs a one-shot HTTP server on the loopback address that receives the redirect ending a browser
 * sign-in and hands its code, or a failure, to the waiting caller. start binds and listens;
 * wait_for_callback then stores the expected state, starts the serving thread and blocks on a
 * future. A request goes through serve, answer and judge_callback, and the first reply carrying an
 * outcome fulfils the promise and stops the listener. An ender can fulfil it from another thread
 * instead. The decided flag, guarded by Impl's mutex, keeps the promise from being set twice.
 */
#include "zelvane/cloud_services/callback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "zelvane/base/ascii_text.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/url.h"

namespace zelvane::cloud_services {

namespace {

struct PageCase {
  std::string_view title;
  std::string_view colour;
};
constexpr PageCase kSuccessPage{"Signed in", "#22c55e"};
constexpr PageCase kFailurePage{"Sign-in failed", "#ef4444"};
constexpr std::string_view kSignedIn = "You're signed in.";
constexpr std::string_view kMismatchMessage = "Security check failed (state mismatch).";
// Goes to the waiting caller as the error, while kMismatchMessage is the sentence shown in the
// browser.
constexpr std::string_view kStateMismatch = "state mismatch";

// Works byte by byte, which leaves UTF-8 intact: the five replaced characters are ASCII and cannot
// occur inside a multi-byte sequence.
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

// Failure pages go out with status 200 too; the result is told by the page and by the outcome. A
// set outcome is what makes Impl::answer end the wait.
CallbackReply page_reply(const PageCase& page, std::string_view message, CallbackOutcome outcome) {
  return {200, "text/html; charset=utf-8", sign_in_result_page(page.title, page.colour, message), std::move(outcome)};
}

// Leaves the outcome unset, so a stray request, such as one for /favicon.ico, is answered and the
// server goes on waiting.
CallbackReply text_reply(int status, std::string_view text) { return {status, "text/plain", std::string(text), {}}; }

// What a query carries that the callback reads.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// The UTF-8 repair has to follow the decoding, because percent escapes can produce arbitrary
// bytes.
std::string form_text(std::string_view encoded) {
  return base::lossy_utf8(net::form_decode(encoded), base::Utf8Replacement::maximal_subpart);
}

// Walks the pairs from left to right, so a repeated key keeps its last value, and a key without
// '=' counts as present with an empty value. A description is joined to an error seen earlier:
// error=denied&error_description=No gives "denied (No)", while a description that comes before its
// error is dropped.
CallbackQuery read_query(std::string_view query) {
  CallbackQuery read;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string key = form_text(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_text(pair.substr(eq + 1));
    if (key == "code") {
      read.code = std::move(value);
    } else if (key == "state") {
      read.state = std::move(value);
    } else if (key == "error") {
      read.error = std::move(value);
    } else if (key == "error_description" && read.error) {
      read.error = *read.error + " (" + value + ")";
    }
  }
  return read;
}

}  // namespace

// Title and message are escaped here, so callers pass plain text; escaping beforehand would show
// the entities. The colour goes into the style block as given and must be a valid CSS colour.
// Doubled braces in the template are fmt's way of writing one literal brace.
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

// Yields nothing when the target does not parse, which Impl::answer turns into a 500. A wrong path
// or a query with neither code nor error gets a reply without an outcome, so the wait continues.
// The other three replies carry an outcome and end the sign-in, the mismatch included.
std::optional<CallbackReply> judge_callback(std::string_view target, std::string_view expected_state) {
  // The request line holds just path and query, so a fixed origin is put in front to make a full
  // URL for the parser.
  const auto address = net::parse_url("http://127.0.0.1" + std::string(target));
  if (!address) return std::nullopt;
  if (address->path != "/callback") return text_reply(404, "not found");
  const CallbackQuery query = read_query(address->query);
  if (!query.error && !query.code) return text_reply(200, "missing code");
  // Compared before the error is looked at, so a provider error that arrives with the wrong state
  // is reported as a mismatch and its text is not shown.
  if (query.state.value_or("") != expected_state) {
    return page_reply(kFailurePage, kMismatchMessage, std::unexpected(std::string(kStateMismatch)));
  }
  if (query.error) {
    return page_reply(kFailurePage, "Provider returned: " + *query.error, std::unexpected(*query.error));
  }
  return page_reply(kSuccessPage, kSignedIn, CallbackCode{*query.code, *query.state});
}

// Finds a free port by binding to one and closing the socket again. Nothing reserves the port
// after the return, so a later start on it can still fail and its error has to be handled.
std::expected<std::uint16_t, std::string> pick_callback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(base::errno_text(errno));
  // The port stays zero, which asks the system to choose one; getsockname then writes the chosen
  // port back into this structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 1) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!bound) return std::unexpected(base::errno_text(error));
  return ntohs(address.sin_port);
}

namespace {

using Clock = std::chrono::steady_clock;

// Limits what is read while looking for the blank line that ends the head, so a body arriving in
// the same packets counts towards it until that line is found.
constexpr std::size_t kHeadBytes = 16 * 1024;

// Rounds down, so less than a millisecond left counts as expired. The cap keeps the value within
// poll's int; wait_for loops, so with 90 seconds left it polls for 60 and then for 30.
int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for `events` on `fd` until `until`; false at the deadline or on an error.
bool wait_for(int fd, short events, Clock::time_point until) {
  while (true) {
    const int wait = remaining_ms(until);
    if (wait == 0) return false;
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Reads into `data` until it holds `wanted` bytes or `done` says so; false at
// the deadline, the peer's end, an error, or past `most` bytes.
bool read_until(int fd, std::string& data, Clock::time_point until, std::size_t most,
                const std::function<bool(const std::string&)>& done) {
  char buffer[4096];
  while (!done(data)) {
    // `most` is tested after `done`, so data that is complete at exactly `most` bytes still
    // succeeds. Together with the shortened recv below, it keeps this function from growing `data`
    // beyond `most`.
    if (data.size() >= most || !wait_for(fd, POLLIN, until)) return false;
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most - data.size()), 0);
    if (n == 0) return false;
    if (n < 0) {
      // The socket is non-blocking, and poll can report it ready when recv then finds nothing;
      // going round again waits under the same deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Gives up silently at the deadline or on an error, since there is nobody left to tell. A send may
// take part of the bytes, so the view is advanced until it is empty.
void write_until(int fd, std::string_view bytes, Clock::time_point until) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, until)) return;
    // Without MSG_NOSIGNAL, a browser that has closed the connection would raise SIGPIPE, which by
    // default ends the whole process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The value of the header `name` in a request head (request line first), or none.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
  // Starts at the end of the request line and steps from one line break to the next. The first
  // matching header wins, and a name followed by a space before its colon does not match.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, end == std::string_view::npos ? head.npos : end - at - 2);
    if (const std::size_t colon = line.find(':');
        colon != std::string_view::npos && base::ascii_iequal(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

// The loopback listener of one sign-in: connections in arrival order, one
// request each, each within one deadline for the whole request and its reply.
// (A read limit that starts again with every byte, as general servers have,
// lets a client that sends a byte at a time hold the only worker as long as
// it likes.)
class CallbackListener {
 public:
  using Answer = std::function<CallbackReply(std::string_view target)>;

  explicit CallbackListener(std::chrono::milliseconds deadline) : deadline_(deadline) {}
  ~CallbackListener() {
    // A descriptor still at -1 was never opened, so a listener whose bind failed halfway is
    // cleaned up here as well.
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Bound and listening on 127.0.0.1:port; the system's error text.
  std::expected<void, std::string> bind(std::uint16_t port) {
    // The pipe lets stop() interrupt a poll that has no timeout. It is non-blocking so that a
    // write to a full pipe cannot hold up the thread calling stop().
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(base::errno_text(errno));
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return std::unexpected(base::errno_text(errno));
    // Allows binding again while old connections on the same port are still in TIME_WAIT.
    const int reuse = 1;
    (void)::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0) {
      return std::unexpected(base::errno_text(errno));
    }
    return {};
  }

  // Serves until stop(); the reply being written when it is asked is finished first.
  void run(const Answer& answer) {
    while (!stopping_) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Tested before accepting, so connections still queued when the stop arrives are not served.
      // The flag is not reset and the byte is not read out, so a stopped listener stays stopped.
      if (stopping_ || (watched[1].revents & POLLIN) != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // The client may have gone between poll and accept4; the non-blocking listener then fails at
      // once instead of hanging, and the loop waits for the next one.
      if (connection < 0) continue;
      serve(connection, answer);
      ::close(connection);
    }
  }

  // From any thread.
  void stop() {
    // Set before the byte is written, so a run loop woken by the pipe finds it set. It also ends
    // the loop when the stop comes while a request is being served.
    stopping_ = true;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
  }

 private:
  void serve(int fd, const Answer& answer) const {
    // Computed once and passed to each read and write below, so the reading of head and body and
    // the sending of the reply share one time budget.
    const auto until = Clock::now() + deadline_;
    std::string data;
    std::size_t head_end = std::string::npos;
    const bool whole_head = read_until(fd, data, until, kHeadBytes, [&head_end](const std::string& so_far) {
      head_end = so_far.find("\r\n\r\n");
      return head_end != std::string::npos;
    });
    if (!whole_head) return;  // cut off: too slow, too long, or gone
    // Keeps the line break of the last header and drops the blank line, the form header_value
    // walks.
    const std::string_view head = std::string_view(data).substr(0, head_end + 2);
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // For "GET /callback?code=a HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
    // characters from 4. A further space inside the target pushes other text in front of "HTTP/1."
    // and is refused.
    if (second == std::string_view::npos || !line.substr(second + 1).starts_with("HTTP/1.")) {
      return reply(fd, {400, "", "", {}}, false, until);
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    // The body is measured by Content-Length alone and chunks are not decoded here, so a transfer
    // coding is refused.
    if (header_value(head, "Transfer-Encoding")) return reply(fd, {400, "", "", {}}, false, until);
    std::size_t length = 0;
    if (const auto declared = header_value(head, "Content-Length")) {
      // The whole value must be digits: "12abc" stops early, and a number too large for size_t
      // sets ec. Both are answered with 400.
      const auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
      if (ec != std::errc() || end != declared->data() + declared->size()) {
        return reply(fd, {400, "", "", {}}, false, until);
      }
      // Checked before `whole` is computed, which bounds both that sum and the memory a body can
      // take.
      if (length > kCallbackPayloadBytes) return reply(fd, {413, "", "", {}}, false, until);
    }
    // The 4 is the blank-line marker: a head ending at 100 with a 20-byte body makes 124 bytes.
    // The body is read although answer() takes just the target, because closing a socket with
    // unread bytes can reset the connection before the page is received.
    const std::size_t whole = head_end + 4 + length;
    if (!read_until(fd, data, until, whole, [whole](const std::string& so_far) { return so_far.size() >= whole; })) {
      return;
    }
    reply(fd, answer(target), method == "HEAD", until);
  }

  static void reply(int fd, const CallbackReply& page, bool head_only, Clock::time_point until) {
    std::string out = "HTTP/1.1 " + net::status_with_phrase(page.status) + "\r\n";
    if (!page.content_type.empty()) out += "Content-Type: " + page.content_type + "\r\n";
    // The length is that of the full body even for HEAD, as HTTP allows. Connection: close matches
    // the one request served per connection.
    out += "Content-Length: " + std::to_string(page.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!head_only) out += page.body;
    write_until(fd, out, until);
    ::shutdown(fd, SHUT_WR);
  }

  std::chrono::milliseconds deadline_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
};

}  // namespace

// Where the enders of a server find it while it lives.
struct CallbackServer::EnderLink {
  std::mutex mutex;
  Impl* impl = nullptr;
};

// `mutex` guards expected_state, decided and the setting of `delivered`. An ender takes the link's
// mutex first and this one second; taking them in the other order could deadlock.
struct CallbackServer::Impl {
  explicit Impl(std::chrono::milliseconds request_deadline) : http(request_deadline) {}

  CallbackListener http;
  std::shared_ptr<EnderLink> link = std::make_shared<EnderLink>();
  std::thread serving;
  std::mutex mutex;
  std::string expected_state;
  // May be set once, as a second set_value throws; each setter therefore tests and sets `decided`
  // under the mutex.
  std::promise<std::optional<CallbackOutcome>> delivered;
  bool decided = false;
  bool stopped = false;  // the waiting side's own

  // Runs on the serving thread, one request at a time.
  CallbackReply answer(std::string_view target) {
    const std::lock_guard held(mutex);
    auto reply = judge_callback(target, expected_state);
    if (!reply) return {500, "", "", {}};
    // After a decision, by an earlier request or by an ender, a request still gets its page, but
    // its outcome is discarded.
    if (reply->outcome && !decided) {
      decided = true;
      delivered.set_value(std::move(reply->outcome));
      // Accepts nothing more; this page is still written first.
      http.stop();
    }
    return std::move(*reply);
  }

  // An ender's failure. The waiting side, woken by it, stops the server: a
  // server stopped from here before it runs would never stop listening.
  void fail(std::string failure) {
    const std::lock_guard held(mutex);
    if (decided) return;
    decided = true;
    delivered.set_value(CallbackOutcome(std::unexpected(std::move(failure))));
  }

  // The serving thread: serves until stopped, then delivers "no outcome"
  // when nothing decided.
  void serve() {
    // The thread captures `this`, so the Impl must outlive it; stop() joins it before the Impl is
    // destroyed.
    serving = std::thread([this] {
      http.run([this](std::string_view target) { return answer(target); });
      const std::lock_guard held(mutex);
      if (!decided) {
        decided = true;
        delivered.set_value(std::nullopt);
      }
    });
  }

  // Stops and joins the serving thread; the port is released with the server.
  void stop() {
    // Lets the destructor call this again after wait_for_callback already has. The flag has no
    // lock, so the two calls must not overlap, and neither may come from the serving thread, which
    // cannot join itself.
    if (std::exchange(stopped, true)) return;
    http.stop();
    if (serving.joinable()) serving.join();
  }
};

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  const std::lock_guard held(impl_->link->mutex);
  impl_->link->impl = impl_.get();
}

// Clears the link first: an ender already inside fail() is waited for, and later ones find null
// and do nothing. The link's mutex is released before stop(), which can block until a request in
// progress finishes.
CallbackServer::~CallbackServer() {
  {
    const std::lock_guard held(impl_->link->mutex);
    impl_->link->impl = nullptr;
  }
  impl_->stop();
}

// The returned function shares ownership of the link and holds no pointer to the server, so it may
// be called from any thread, before the wait begins or after the server is gone.
CallbackServer::WaitEnder CallbackServer::ender() {
  return [link = impl_->link](std::string failure) {
    const std::lock_guard held(link->mutex);
    if (link->impl != nullptr) link->impl->fail(std::move(failure));
  };
}

// The port is listening when this returns, so the browser can be opened before wait_for_callback;
// early connections queue in the backlog until the thread runs.
std::expected<std::unique_ptr<CallbackServer>, std::string> CallbackServer::start(
    std::uint16_t port, std::chrono::milliseconds request_deadline) {
  auto impl = std::make_unique<Impl>(request_deadline);
  if (auto bound = impl->http.bind(port); !bound) return std::unexpected(std::move(bound).error());
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(impl)));
}

// Call once per server, since a second get_future on the same promise throws. The state is stored
// before the thread starts, so no request is judged against an unset one. The call can last longer
// than `wait` by up to the request deadline while a connection is finished.
CallbackOutcome CallbackServer::wait_for_callback(std::string expected_state, std::chrono::milliseconds wait) {
  Impl& impl = *impl_;
  {
    const std::lock_guard held(impl.mutex);
    impl.expected_state = std::move(expected_state);
  }
  auto outcome = impl.delivered.get_future();
  impl.serve();
  (void)outcome.wait_for(wait);
  // Its join is what makes the get() below return without blocking. An outcome that arrives
  // between the timeout and the stop still counts.
  impl.stop();
  // Set by now: by a deciding request, or by the serving thread's end.
  if (auto decided = outcome.get()) return std::move(*decided);
  return std::unexpected(std::string(kSignInTimedOut));
}

}  // namespace zelvane::cloud_services
