#pragma once
// Redirects followed one exchange at a time, each target judged before it is
// requested: where curl's own following cannot tell one target from another
// (a download re-checks and re-pins every hop; a search allows plain http only
// back to this machine).
//
// A reply is a redirect when its status is 301, 302, 303, 307 or 308 and it
// has a Location; its body is not read. The Location is resolved against the
// URL that gave it (resolve_url_reference). The next request is the previous
// one with the new URL; 303, and 301 or 302 after a post, turn into a get
// without a body. Any other reply, 304 and a 3xx without Location included,
// is the answer. The request's whole_limit bounds the whole chain: each hop is
// sent with what is left of it.
//
// Stops (RedirectStop), each with `text` the library's sending text of the
// first request's URL ("error sending request for url (U)") unless said:
//   not_sent   an exchange got no reply status; `text` is its own failure
//   refused    the hop check refused the target, or it does not resolve
//   too_many   a redirect after `max_redirects` followed ones
//
// Threads: as exchange(); the check and the sink run on the calling thread.

#include <expected>
#include <functional>
#include <string>

#include "zelvane/net/exchange.h"

namespace zelvane::net {

struct RedirectStop {
  enum class Kind { not_sent, refused, too_many };
  Kind kind = Kind::not_sent;
  std::string text{};
};

// Sees each next request before it is sent, its URL already the resolved
// target; may change it (pins, headers) or refuse it (false).
using HopCheck = std::function<bool(Request& next)>;

struct RedirectRules {
  int max_redirects = 5;
  HopCheck check{};  // empty: every target is followed
};

// Sends `request` (whose own follow_redirects is ignored) and follows its
// redirects by `rules`. The sink sees only the answer's head and body.
[[nodiscard]] std::expected<Response, RedirectStop> exchange_following(Request request, const RedirectRules& rules,
                                                                       const BodySink& sink = {});

}  // namespace zelvane::net
