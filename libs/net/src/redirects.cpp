/*
 * Follows redirects one exchange() at a time, so that rules.check can judge each next request
 * before it is sent. Every round builds that request from the current one and the Location, until
 * a reply is no redirect or a rule ends the chain.
 */
#include "zelvane/net/redirects.h"

#include <chrono>
#include <optional>
#include <utility>

#include "zelvane/net/url.h"

namespace zelvane::net {

namespace {

bool redirect_status(int status) {
  // Other 3xx replies, such as 304, are answers and go back to the caller.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location of a reply that is a redirect to follow.
std::optional<std::string> followed_location(const ResponseHead& head) {
  if (!redirect_status(head.status)) return std::nullopt;
  const auto location = head.headers.find("Location");
  if (!location) return std::nullopt;
  return std::string(*location);
}

}  // namespace

std::expected<Response, RedirectStop> exchange_following(Request request, const RedirectRules& rules,
                                                         const BodySink& sink) {
  // Left on, curl would follow redirects inside a hop, past rules.check.
  request.follow_redirects.reset();
  const std::string first_text = sending_error_text(url_for_messages(request.url));
  // The request's whole limit covers the chain: each hop gets what is left.
  using Clock = std::chrono::steady_clock;
  const auto deadline = request.whole_limit ? std::optional(Clock::now() + *request.whole_limit) : std::nullopt;
  // A redirect's own head and body stay here; only the answer reaches the sink.
  const BodySink hop_sink{
      .on_head = [&sink](const ResponseHead& head) -> bool {
        // Stops the hop before its body; exchange() still returns the head, from which the loop
        // reads the Location again.
        if (followed_location(head)) return false;
        return !sink.on_head || sink.on_head(head);
      },
      .on_piece = sink.on_piece,
  };
  for (int followed = 0;; ++followed) {
    if (deadline) {
      // Past the deadline this is negative, which exchange() raises to its shortest limit of 1 ms.
      request.whole_limit = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    }
    auto reply = exchange(request, hop_sink);
    if (!reply) return std::unexpected(RedirectStop{RedirectStop::Kind::not_sent, std::move(reply).error()});
    const auto location = followed_location(*reply);
    if (!location) return std::move(*reply);
    // Counts redirects already followed: with a maximum of 2 the third is refused, with 0 the
    // first.
    if (followed >= rules.max_redirects) return std::unexpected(RedirectStop{RedirectStop::Kind::too_many, first_text});
    // A relative Location is resolved against the current hop's URL, not the first one.
    auto target = resolve_url_reference(request.url, *location);
    if (!target) return std::unexpected(RedirectStop{RedirectStop::Kind::refused, first_text});
    Request next = request;
    next.url = std::move(*target);
    // A 303 leads to a GET, as does a 301 or 302 after a POST. A 307 or 308 repeats the method and
    // body.
    if (reply->status == 303 || (request.method == Method::post && reply->status <= 302)) {
      next.method = Method::get;
      next.body.clear();
    }
    if (rules.check && !rules.check(next))
      return std::unexpected(RedirectStop{RedirectStop::Kind::refused, first_text});
    request = std::move(next);
  }
}

}  // namespace zelvane::net
