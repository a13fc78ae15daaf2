/*
 * Translates between channel requests and the router's terms: body type, headers and JSON payload
 * on the way in, status and content type on the way out.
 */
#include "zelvane/desktop/router/command_channel.h"

#include <utility>

#include <fmt/format.h>

#include "zelvane/base/ascii_text.h"

namespace zelvane::desktop {

bool is_raw_channel_body(std::string_view content_type) noexcept {
  // A prefix match, so parameters after the type, such as "; charset=x", do not matter.
  return base::ascii_istarts_with(content_type, "application/octet-stream");
}

void keep_channel_header(std::map<std::string, std::string>& headers, std::string_view name, std::string_view value) {
  std::string key = base::ascii_lower(name);
  // Names are lowered before the prefix test, and a repeated header replaces the earlier value.
  if (key.starts_with("x-zelvane-")) headers[std::move(key)] = std::string(value);
}

std::expected<JsonPayload, CommandAnswer> channel_json_payload(std::string_view name, std::string text) {
  // A command sent without a body gets an empty object, not a parse error.
  if (text.empty()) return JsonPayload();
  auto parsed = JsonPayload::from_text(std::move(text));
  if (!parsed) {
    return std::unexpected(
        CommandAnswer::rejected(fmt::format("invalid JSON payload for command {}: {}", name, parsed.error())));
  }
  return std::move(*parsed);
}

ChannelAnswerForm channel_answer_form(AnswerKind kind) noexcept {
  switch (kind) {
    case AnswerKind::json: return {200, "application/json"};
    case AnswerKind::bytes: return {200, "application/octet-stream"};
    case AnswerKind::rejected: return {400, "application/json"};
  }
  return {400, "application/json"};
}

}  // namespace zelvane::desktop
