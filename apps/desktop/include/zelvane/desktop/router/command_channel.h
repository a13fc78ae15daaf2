#pragma once
// The command channel's HTTP form, one for the window's command scheme and for
// zelvane-dev's loopback bridge, so that both deliver a page's invoke alike:
//
//   request: POST, the command's name as the (percent-encoded) path; the body
//            JSON text, or raw octets when Content-Type starts with
//            "application/octet-stream"; the x-zelvane-* headers travel with
//            the message, their names lower-cased. An empty JSON body is {}.
//   answer:  200 "application/json" with the answer's JSON text, 200
//            "application/octet-stream" with its bytes, or 400
//            "application/json" with the rejection as one JSON string.
//
// A JSON body that does not parse is refused before any routing:
// "invalid JSON payload for command NAME: MESSAGE" (the parser's message).

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

// Whether a request of this Content-Type carries a raw body.
[[nodiscard]] bool is_raw_channel_body(std::string_view content_type) noexcept;

// Keeps header NAME (any case) under its lower-case name when it is one of
// the channel's x-zelvane-* headers; ignores every other header.
void keep_channel_header(std::map<std::string, std::string>& headers, std::string_view name, std::string_view value);

// The JSON payload of a request's body text, or the rejection of a text that
// does not parse.
[[nodiscard]] std::expected<JsonPayload, CommandAnswer> channel_json_payload(std::string_view name, std::string text);

struct ChannelAnswerForm {
  int status = 200;
  std::string_view content_type;
};

// The status and Content-Type an answer of this kind travels with; its body
// is the answer's text, its bytes, or rejection_json(text).
[[nodiscard]] ChannelAnswerForm channel_answer_form(AnswerKind kind) noexcept;

}  // namespace zelvane::desktop
