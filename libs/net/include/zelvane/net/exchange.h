#pragma once
// HTTP exchanges: a Request goes out on an easy handle of its own, and a
// Response comes back, or the text of why no reply status arrived.
//
// Nouns
// - Request: what is sent (method, URL, headers, body bytes) and the rules of
//   the exchange: time limits, redirects, proxy, address pins, a connect
//   filter, a body limit, a cancel poll.
// - ResponseHead: the final reply's status and headers; a redirect that was
//   followed leaves no head of its own.
// - Response: the head, the body (unless a sink took it) and how the body
//   ended. A reply whose body broke off is still a Response: its status
//   counts, and check_body() tells whether the body can be used.
// - BodySink: callbacks that see the head and then each body piece as it
//   arrives (downloads to disk, digests on the fly); either can stop the
//   transfer.
//
// Texts (U is url_for_messages of the request's URL: no user name, password,
// query or fragment, so no key or token reaches a message):
//   no reply status (refused, reset, a limit run out, a redirect beyond the
//   policy, a refused connection, header lines past kHeaderBytesLimit, no
//   easy handle: client.h)
//                                       "error sending request for url (U)"
//   the body cut short or a limit run out during it
//                                       "error reading response body for url (U)"
//   a body that is not the document the caller expects (the caller's reader)
//                                       "error decoding response body"
//   a refused status                    ResponseHead::status_error, see http_status.h
//
// Fixed rules: HTTP/1.1 only; the schemes http and https only; TLS peers
// checked against the system's store; no header of the library's own (no
// Accept, User-Agent, Expect or default Content-Type: only Host, Content-Length
// and the request's own headers go out); a 3xx is the answer unless
// `follow_redirects` is given; connect headers of a proxy tunnel are not
// reported.
//
// Proxy: the environment's proxy settings (http_proxy, https_proxy, ALL_PROXY,
// NO_PROXY) apply only to a request with ProxyUse::from_environment whose host
// is neither loopback (127.0.0.0/8, [::1], "localhost") nor pinned and which
// has no connect filter; every other request connects directly.
//
// Threads: exchange() blocks its thread until the exchange ends; any number
// may run at once on different threads. The sink, the connect filter and the
// cancel poll are called on the calling thread during exchange(); an
// exception they throw stops the transfer and is rethrown from exchange().

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvane/net/address_guard.h"
#include "zelvane/net/ip_address.h"

namespace zelvane::net {

inline constexpr std::string_view kDecodingErrorText = "error decoding response body";
// The two failure texts without their address, for messages that show none.
inline constexpr std::string_view kSendingErrorText = "error sending request";
inline constexpr std::string_view kBodyReadingErrorText = "error reading response body";

// "error sending request for url (" + url + ")".
[[nodiscard]] std::string sending_error_text(std::string_view url);
// "error reading response body for url (" + url + ")".
[[nodiscard]] std::string body_reading_error_text(std::string_view url);

// The most bytes a body collected in Response::body may have when the request
// names no body_limit of its own.
inline constexpr std::uint64_t kCollectedBodyLimit = std::uint64_t{64} << 20;
// The most bytes of header lines taken from one exchange, interim and
// followed replies included; past it the exchange fails as not sent.
inline constexpr std::uint64_t kHeaderBytesLimit = std::uint64_t{1} << 20;

enum class Method { get, head, post, put, patch, delete_ };

struct Header {
  std::string name{};
  std::string value{};
};

// Header fields in order; names compare without regard to ASCII case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> fields) : fields_(fields) {}

  void add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }
  // The first value of `name`, or none.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return find(name).has_value(); }
  [[nodiscard]] const std::vector<Header>& fields() const { return fields_; }
  [[nodiscard]] bool empty() const { return fields_.empty(); }

 private:
  std::vector<Header> fields_;
};

struct RedirectPolicy {
  int max_redirects = 10;  // more in a row fail the exchange as not sent
  // The schemes a redirect may lead to, in curl's list form ("https", "http,https").
  std::string protocols = "http,https";
};

// The transfer fails when fewer than `bytes_per_second` arrive on average
// over `window` (whole seconds, at least one).
struct LowSpeedLimit {
  std::uint64_t bytes_per_second = 1;
  std::chrono::seconds window{60};
};

enum class ProxyUse { from_environment, none };

// Sees every connection the exchange is about to open, with the address curl
// chose (one of the pins, when pinned); answers where to connect instead (the same endpoint, or another:
// a test's stand-in), or none to refuse the connection.
using ConnectFilter = std::function<std::optional<Endpoint>(const Endpoint& target)>;

struct Request {
  Method method = Method::get;
  std::string url{};  // absolute http or https URL, as curl's parser reads it (see url.h)
  Headers headers{};  // "Name" with an empty value is sent as "Name:" with nothing after it
  // Sent with post, put and patch (an empty post sends Content-Length: 0),
  // and with delete when not empty; get and head send none.
  std::string body{};
  // From the start of the exchange to the end of the reply body; none: no
  // limit. Zero or less counts as one millisecond, here and below.
  std::optional<std::chrono::milliseconds> whole_limit{};
  // For opening each connection; none: curl's default (300 s).
  std::optional<std::chrono::milliseconds> connect_limit{};
  std::optional<LowSpeedLimit> low_speed{};
  // None: a 3xx reply is the answer, its Location unfollowed.
  std::optional<RedirectPolicy> follow_redirects{};
  ProxyUse proxy = ProxyUse::from_environment;
  // Each host:port resolves to its pin's addresses (AddressPin, from
  // validate_download_url), and with any pin given the exchange connects to
  // no address outside them: a host without a pin (a redirect elsewhere, a
  // name curl spells otherwise) fails as not sent.
  std::vector<AddressPin> pins{};
  ConnectFilter connect_filter{};  // empty: connect where curl chose
  // Most body bytes accepted: a declared Content-Length above it stops the
  // transfer at the head (not for head requests, which get no body), and so
  // does the piece that would pass it
  // (BodyEnd::too_large; a collected body is then emptied). None: no limit
  // for a body a sink takes, kCollectedBodyLimit for one collected in
  // Response::body.
  std::optional<std::uint64_t> body_limit{};
  // Polled at least once a second during the exchange; true stops it (before
  // the head: not sent; after it: BodyEnd::stopped).
  std::function<bool()> cancelled{};
};

enum class BodyEnd {
  complete,   // the whole body arrived
  cut_short,  // the connection broke, or a time or speed limit ran out, during the body
  stopped,    // the sink or the cancel poll stopped the transfer
  too_large,  // past Request::body_limit
};

struct ResponseHead {
  int status = 0;
  Headers headers{};          // of the final reply, in arrival order
  std::string message_url{};  // U: url_for_messages of the request's URL

  [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
  // status_error_text(status, message_url) for a status outside 200-299, else none.
  [[nodiscard]] std::optional<std::string> status_error() const;
  // Content-Length as a number; none when absent, repeated or not a decimal number.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
};

struct Response : ResponseHead {
  std::string body{};  // empty when a sink took the pieces
  BodyEnd body_end = BodyEnd::complete;

  // Nothing when the body arrived whole, else "error reading response body for url (U)".
  [[nodiscard]] std::expected<void, std::string> check_body() const;
};

struct BodySink {
  // Called once, with the final head, before the first piece (or at the end
  // when the body is empty); false stops the transfer.
  std::function<bool(const ResponseHead& head)> on_head{};
  // When set, every piece of the body goes here, in order, instead of into
  // Response::body; false stops the transfer.
  std::function<bool(std::string_view piece)> on_piece{};
};

// Runs one exchange. The Response once a final status has arrived, whatever
// happened to the body; otherwise "error sending request for url (U)", or
// "error building request: " + "invalid URL" or "invalid header" (a name that
// is empty or holds ":", a blank or a control character; a value with CR, LF
// or NUL) before anything is sent.
[[nodiscard]] std::expected<Response, std::string> exchange(const Request& request, const BodySink& sink = {});

}  // namespace zelvane::net
