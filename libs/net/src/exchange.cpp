/*
 * Sends one HTTP request over a libcurl easy handle and gives back the reply, or a text when there
 * is none. exchange() checks the URL and headers, sets the options, then blocks in
 * curl_easy_perform while the callbacks feed a Transfer on its stack. Header lines gather there
 * until a blank line closes the final head; body pieces then go to the sink or into the response.
 * A failure before the head is finished is an error, one after it a response whose body_end tells
 * how the body ended. Exceptions from the caller's callbacks wait until curl has returned.
 */
#include "zelvane/net/exchange.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "ascii_text.h"
#include "curl_support.h"
#include "socket_address.h"
#include "url_parser.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/url.h"

namespace zelvane::net {

namespace {

using detail::ascii_iequal;
using detail::trim_blanks;

// A line break in a value would start another header line, and a NUL would cut short the C string
// that curl gets. Names may hold no blank, control character or colon.
bool valid_header(const Header& header) {
  if (header.name.empty()) return false;
  const bool name_ok = std::ranges::none_of(header.name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == ':';
  });
  // The explicit length keeps the NUL in the set; without it the view would end at the LF.
  return name_ok && header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

struct SlistFree {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// Appends to a list that is freed with its owner; false when curl is out of memory.
bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  // The old head is given up before this, because curl returns the same head for a list that
  // already has nodes, and reset() alone would free the list it is meant to keep.
  list.reset(grown);
  return true;
}

// Writes `endpoint` over curl's connect address. curl keeps the address in
// storage large enough for either family and connects to what the open-socket
// callback leaves there.
void store_endpoint(curl_sockaddr* target, const Endpoint& endpoint) {
  sockaddr_storage storage;
  const socklen_t length = detail::sockaddr_from_endpoint(endpoint, storage);
  std::memcpy(&target->addr, &storage, length);
  // The family has to change with the address: on_open_socket() creates its socket from it, and a
  // filter may swap an IPv4 endpoint for an IPv6 one.
  target->family = storage.ss_family;
  target->addrlen = length;
}

// Judges the host by its text alone, without a lookup: a name that merely resolves to a loopback
// address is not one here.
bool is_loopback_host(const UrlParts& url) {
  if (ascii_iequal(url.host, "localhost")) return true;
  const auto address = host_address(url);
  return address && address->is_loopback();
}

// "host:port:addr,addr" with IPv6 addresses in brackets; none for a literal host.
std::optional<std::string> resolve_entry(const AddressPin& pin) {
  UrlParts host_only;
  host_only.host = pin.host;
  // A literal host needs no lookup to override. A pin without addresses adds no entry either, yet
  // it still counts as a pin in pinned_address(), where it admits nothing.
  if (host_address(host_only) || pin.addresses.empty()) return std::nullopt;
  std::string entry = fmt::format("{}:{}:", pin.host, pin.port);
  for (std::size_t i = 0; i < pin.addresses.size(); ++i) {
    if (i > 0) entry += ',';
    const auto& address = pin.addresses[i];
    entry += address.is_v4() ? address.text() : "[" + address.text() + "]";
  }
  return entry;
}

// The state of one transfer, shared with curl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  const BodySink* sink = nullptr;
  Response response;
  std::vector<Header> fields;  // of the reply whose header lines are arriving
  // Set once, by finish_head(). It decides whether a failed transfer is an error or a response
  // with an incomplete body.
  bool head_done = false;
  std::optional<BodyEnd> stopped_as;  // set when we stopped the transfer
  std::uint64_t received = 0;
  // Sums the lines of every head in the transfer, interim and redirect replies included, as it is
  // not reset between them.
  std::uint64_t header_bytes = 0;
  std::exception_ptr failure;  // thrown by a caller's callback

  // The request's limit, or the one for a collected body.
  std::optional<std::uint64_t> body_limit() const {
    // A sink without on_piece collects the body in memory, so it falls back to
    // kCollectedBodyLimit. A streamed body without a limit of its own has none.
    if (request->body_limit || sink->on_piece) return request->body_limit;
    return kCollectedBodyLimit;
  }

  bool following_redirects() const { return request->follow_redirects.has_value(); }

  // True when unpinned, or when `address` belongs to a pin.
  bool pinned_address(const IpAddress& address) const {
    if (request->pins.empty()) return true;
    return std::ranges::any_of(request->pins,
                               [&](const AddressPin& pin) { return std::ranges::count(pin.addresses, address) > 0; });
  }

  // The head of the reply now in hand; false stops the transfer.
  bool finish_head() {
    // Set before the checks below, so that a stop here gives exchange() a response with its
    // body_end, not a sending error.
    head_done = true;
    for (auto& field : fields) response.headers.add(std::move(field.name), std::move(field.value));
    fields.clear();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    const auto limit = body_limit();
    // The Content-Length of a reply to HEAD describes a body that will not come, so it is neither
    // held against the limit nor used to reserve memory.
    const auto declared = request->method == Method::head ? std::nullopt : response.content_length();
    // Comes before on_head, so the sink does not see the head of a reply that is already known to
    // be too large.
    if (declared && limit && *declared > *limit) {
      stopped_as = BodyEnd::too_large;
      return false;
    }
    if (sink->on_head && !sink->on_head(response)) {
      stopped_as = BodyEnd::stopped;
      return false;
    }
    // A collected body of a declared length grows once, not by doubling.
    if (declared && !sink->on_piece) response.body.reserve(static_cast<std::size_t>(*declared));
    return true;
  }

  bool take_header_line(std::string_view line) {
    if (head_done) return true;  // trailers of a chunked body
    header_bytes += line.size();
    // The head is unfinished and stopped_as stays unset, so exchange() reports this as a sending
    // error.
    if (header_bytes > kHeaderBytesLimit) return false;
    if (line.starts_with("HTTP/")) {
      // A status line opens a new reply; dropping the fields of the one before keeps a redirect's
      // headers out of the final response.
      fields.clear();
      return true;
    }
    if (trim_blanks(line).empty()) {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      const bool interim = status >= 100 && status <= 199;
      // A 3xx is passed over only when curl follows redirects and the reply names a Location. A
      // 304 without one is the answer and goes to finish_head(). If curl then refuses to follow,
      // no head is finished and exchange() returns an error.
      const bool followed =
          following_redirects() && status >= 300 && status <= 399 &&
          std::ranges::any_of(fields, [](const Header& f) { return ascii_iequal(f.name, "Location"); });
      if (interim || followed) return true;
      return finish_head();
    }
    // The blank-line test above has ruled out an empty line, so front() has a character to read.
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded line continues the previous field.
      if (!fields.empty()) {
        fields.back().value += ' ';
        fields.back().value += trim_blanks(line);
      }
      return true;
    }
    // Splits at the first colon, so a value may hold more: "X: 10:30" gives "X" and "10:30". A
    // line without a colon is ignored.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    fields.push_back(
        {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
    return true;
  }

  bool take_piece(std::string_view piece) {
    // A piece that arrives with no head finished closes the head first, so on_head runs before
    // on_piece.
    if (!head_done && !finish_head()) return false;
    // Tested before the piece is counted or passed on, so no part of an overlong piece gets
    // through. With a limit of 10 and 8 received, 2 more bytes pass and 3 stop the transfer.
    if (const auto limit = body_limit(); limit && received + piece.size() > *limit) {
      stopped_as = BodyEnd::too_large;
      std::string().swap(response.body);  // hands the memory back, as clear() would not
      return false;
    }
    received += piece.size();
    if (sink->on_piece) {
      if (!sink->on_piece(piece)) {
        stopped_as = BodyEnd::stopped;
        return false;
      }
    } else {
      auto& body = response.body;
      // Grown by doubling, but never past the limit: the body holds at most that much.
      if (const auto limit = body_limit(); limit && body.capacity() < body.size() + piece.size()) {
        // With capacity 64, size 60, a piece of 10 and a limit of 100, wanted is max(128, 70) =
        // 128, cut to 100. The cut still leaves room for the piece, because the check above has
        // held size plus piece within the limit.
        const std::uint64_t wanted = std::max<std::uint64_t>(2 * body.capacity(), body.size() + piece.size());
        body.reserve(static_cast<std::size_t>(std::min(wanted, *limit)));
      }
      body.append(piece);
    }
    return true;
  }
};

// Runs `step` for a callback: an exception is kept for exchange() to rethrow
// and stops the transfer, as `false` does.
template <class Step>
bool guarded(Transfer& transfer, Step&& step) {
  // curl is C code, and an exception must not unwind through its frames.
  try {
    return step();
  } catch (...) {
    transfer.failure = std::current_exception();
    return false;
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const bool go_on = guarded(transfer, [&] { return transfer.take_header_line({data, length}); });
  // Returning a count other than the one given makes curl abort the transfer, so 0 is the stop
  // signal.
  return go_on ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const bool go_on = guarded(transfer, [&] { return transfer.take_piece({data, length}); });
  return go_on ? length : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const bool go_on = guarded(transfer, [&] { return !transfer.request->cancelled(); });
  if (go_on) return 0;
  // A cancel before the head is finished sets nothing, so exchange() reports a sending error. A
  // reason already recorded is kept.
  if (transfer.head_done && !transfer.stopped_as) transfer.stopped_as = BodyEnd::stopped;
  return 1;
}

// Runs for each connection curl opens, those after redirects included. The pins judge the address
// curl proposes; then the filter, if there is one, may refuse it or put another endpoint in its
// place.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const bool allowed = guarded(transfer, [&] {
    const auto target = detail::endpoint_from_sockaddr(&address->addr);
    if (!target || !transfer.pinned_address(target->address)) return false;
    if (!transfer.request->connect_filter) return true;
    const auto chosen = transfer.request->connect_filter(*target);
    if (!chosen) return false;
    store_endpoint(address, *chosen);
    return true;
  });
  if (!allowed) return CURL_SOCKET_BAD;
  // Comes after store_endpoint(), so the socket has the family of the address finally chosen.
  // SOCK_CLOEXEC keeps it from being inherited by programs the process executes.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The views must stay over string literals: exchange() hands data() to curl, which needs the
// terminating NUL.
std::string_view method_name(Method method) {
  switch (method) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::delete_: return "DELETE";
  }
  return "GET";
}

// POST, PUT and PATCH send a body even when it is empty, so a length of 0 is declared; DELETE does
// so only when there is something to send.
bool sends_body(const Request& request) {
  switch (request.method) {
    case Method::post:
    case Method::put:
    case Method::patch: return true;
    case Method::delete_: return !request.body.empty();
    case Method::get:
    case Method::head: return false;
  }
  return false;
}

// The header lines: the request's own, then blanks that withdraw curl's
// defaults the request did not set.
std::optional<Slist> header_lines(const Request& request) {
  Slist lines;
  for (const auto& header : request.headers.fields()) {
    if (!valid_header(header)) return std::nullopt;
    // curl reads "Name;" as a header with an empty value, while "Name:" would withdraw the header
    // instead.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(lines, line)) return std::nullopt;
  }
  std::vector<std::string> withdrawn = {"Accept:", "Expect:"};
  // curl adds a form content type of its own to posted data, which would mislabel a body whose
  // type the request left open.
  if (sends_body(request)) withdrawn.emplace_back("Content-Type:");
  for (const auto& line : withdrawn) {
    const auto name = std::string_view(line).substr(0, line.size() - 1);
    if (!request.headers.contains(name) && !append(lines, line)) return std::nullopt;
  }
  return lines;
}

}  // namespace

std::string sending_error_text(std::string_view url) { return fmt::format("{} for url ({})", kSendingErrorText, url); }

std::string body_reading_error_text(std::string_view url) {
  return fmt::format("{} for url ({})", kBodyReadingErrorText, url);
}

// The first match wins when a name repeats. The view points into the stored field, so it lasts
// only as long as that field is unchanged.
std::optional<std::string_view> Headers::find(std::string_view name) const {
  const auto it = std::ranges::find_if(fields_, [&](const Header& h) { return ascii_iequal(h.name, name); });
  if (it == fields_.end()) return std::nullopt;
  return std::string_view(it->value);
}

std::optional<std::string> ResponseHead::status_error() const {
  if (success()) return std::nullopt;
  return status_error_text(status, message_url);
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  std::optional<std::string_view> found;
  for (const auto& field : headers.fields()) {
    if (!ascii_iequal(field.name, "Content-Length")) continue;
    // A repeated Content-Length gives no length at all, even when both values agree.
    if (found) return std::nullopt;
    found = field.value;
  }
  if (!found || found->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(found->data(), found->data() + found->size(), length);
  // The whole value must be digits: for "12, 12" the parse ends after the first number, and the
  // leftover text makes the result none. A number too large for 64 bits gives none as well.
  if (ec != std::errc() || end != found->data() + found->size()) return std::nullopt;
  return length;
}

std::expected<void, std::string> Response::check_body() const {
  if (body_end == BodyEnd::complete) return {};
  return std::unexpected(body_reading_error_text(message_url));
}

std::expected<Response, std::string> exchange(const Request& request, const BodySink& sink) {
  auto parsed = detail::parse_url_handle(request.url);
  if (parsed.code != CURLUE_OK) return std::unexpected("error building request: invalid URL");
  const UrlParts parts = detail::url_parts(parsed.handle.get());
  auto headers = header_lines(request);
  if (!headers) return std::unexpected("error building request: invalid header");

  Transfer transfer;
  transfer.request = &request;
  transfer.sink = &sink;
  transfer.response.message_url = url_for_messages(request.url);
  // A handle that cannot be made is a client that cannot be built (client.h):
  // nothing was sent.
  const auto curl = detail::new_easy_handle();
  if (!curl) return std::unexpected(sending_error_text(transfer.response.message_url));
  transfer.curl = curl->get();
  CURL* h = curl->get();

  // Hands over the handle parsed above, so curl requests the same URL that passed the check. curl
  // does not copy this handle, the header list or the body; they must live until the transfer
  // ends.
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.handle.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Without this a proxy's reply to CONNECT would reach on_header(), and its blank line would
  // close the head before the server's reply arrives.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());

  switch (request.method) {
    case Method::get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::head: curl_easy_setopt(h, CURLOPT_NOBODY, 1L); break;
    // CURLOPT_POST, not a custom method, so that a followed 301-303 turns into a GET.
    case Method::post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
    default: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method).data()); break;
  }
  if (sends_body(request)) {
    // The explicit size lets the body hold NUL bytes; curl would otherwise measure it as a C
    // string.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  // curl reads 0 as "no limit": a limit of zero is the shortest one instead.
  const auto limit_ms = [](std::chrono::milliseconds limit) {
    return static_cast<long>(std::max<std::int64_t>(1, limit.count()));
  };
  if (request.whole_limit) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms(*request.whole_limit));
  if (request.connect_limit) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit_ms(*request.connect_limit));
  if (request.low_speed) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed->bytes_per_second));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, request.low_speed->window.count())));
  }

  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.follow_redirects->max_redirects));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.follow_redirects->protocols.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }

  // Pins and connect_filter judge the address of the server itself; through a proxy the socket
  // would lead to the proxy instead.
  const bool direct =
      request.proxy == ProxyUse::none || !request.pins.empty() || request.connect_filter || is_loopback_host(parts);
  if (direct) curl_easy_setopt(h, CURLOPT_PROXY, "");

  Slist pins;
  for (const auto& pin : request.pins) {
    if (auto entry = resolve_entry(pin); entry && !append(pins, *entry)) {
      return std::unexpected(sending_error_text(transfer.response.message_url));
    }
  }
  if (pins) curl_easy_setopt(h, CURLOPT_RESOLVE, pins.get());

  // CURLOPT_RESOLVE covers just the pinned hosts and ports. The callback also holds literal hosts
  // and redirect targets to the pinned addresses.
  if (request.connect_filter || !request.pins.empty()) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
  }
  if (request.cancelled) {
    // curl calls the progress function only while NOPROGRESS is off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // Comes before the code is looked at, because curl reports a callback's exception only as an
  // aborted transfer.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (code == CURLE_OK) {
    // A transfer may succeed without a closed head; finishing it here still fills the response and
    // runs on_head. curl has returned, so an exception can leave directly.
    if (!transfer.head_done) (void)transfer.finish_head();
    if (transfer.stopped_as) transfer.response.body_end = *transfer.stopped_as;
    return std::move(transfer.response);
  }
  if (!transfer.head_done) return std::unexpected(sending_error_text(transfer.response.message_url));
  // With no stop of our own recorded, a failure after the head means that the body was cut short.
  transfer.response.body_end = transfer.stopped_as.value_or(BodyEnd::cut_short);
  return std::move(transfer.response);
}

}  // namespace zelvane::net
