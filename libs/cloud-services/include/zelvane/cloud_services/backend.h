#pragma once
// Clients of the maker's backend, one request each on libs/net.
//
// Nouns
// - BackendAccess: the backend's base address and the user's sign-in token,
//   sent as "Authorization: Bearer TOKEN" beside "X-Client: desktop" on every
//   request.
// - tessary.h: clone_voice, one POST to BASE/api/generation/voice/clone.
// - jamendo.h: search_music, one GET to BASE/api/music/search?QUERY.
//
// Every request is a fresh exchange with its own limit on the whole exchange,
// reply body included. No redirect is followed, so the token never travels to
// another host: a 3xx is a status failure like any other outside 2xx. Nothing
// is retried. Failure texts, LABEL being "Voice clone" or "Music search":
//   "HTTP client error: " + libcurl's cause           the client cannot be built
//                                                      (zelvane/net/client.h);
//                                                      nothing is sent
//   LABEL + " request failed: " + the client's text   no reply status (refused,
//                                                      time limit, bad header)
//   LABEL + " read failed: " + the client's text      the body cut short
//   LABEL + " HTTP " + code + " " + phrase + ": " + the body text
//                                                      a status outside 200-299
//   LABEL + " JSON parse failed: " + the parser's text
// Bodies are read as text in the charset their Content-Type declares
// (zelvane/net/reply_text.h). The callers check the token before calling.
//
// Thread-safe; each call blocks its thread until its exchange ends.

#include <string>

namespace zelvane::cloud_services {

struct BackendAccess {
  std::string base;   // scheme, host, port and optional path, no "/" at its end
  std::string token;  // not blank
};

}  // namespace zelvane::cloud_services
