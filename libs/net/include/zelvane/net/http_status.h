#pragma once
// HTTP status codes in words: the one table of standard reason phrases and the
// status failure text of the client.
//
//   reason_phrase(404)             "Not Found"; none for 599
//   status_with_phrase(500)        "500 Internal Server Error"
//   status_with_phrase(599)        "599 <unknown status code>"  (texts that build the phrase themselves)
//   status_error_text(404, U)      "HTTP status client error (404 Not Found) for url (U)"
//   status_error_text(599, U)      "HTTP status server error (599) for url (U)"
//   status_error_text(302, U)      "HTTP status redirection (302 Found) for url (U)"

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::net {

// The standard reason phrase of `status`, or none for a code without one.
[[nodiscard]] std::optional<std::string_view> reason_phrase(int status);

// The code, a blank and its reason phrase, "<unknown status code>" standing in
// for a phrase the table lacks.
[[nodiscard]] std::string status_with_phrase(int status);

// The client's text for a refused status: "HTTP status " + its class +
// " (" + code [+ " " + phrase] + ") for url (" + url + ")". The class is
// "redirection" for 300-399, "client error" for 400-499, "server error" for
// 500-599 and "error" for any other code. `url` is written as given (callers
// pass url_for_messages of the request).
[[nodiscard]] std::string status_error_text(int status, std::string_view url);

}  // namespace zelvane::net
