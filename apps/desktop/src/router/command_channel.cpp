#include "zelvane/desktop/router/command_channel.h"

#include <cctype>
#include <utility>

#include <fmt/format.h>

namespace zelvane::desktop {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool is_raw_channel_body(std::string_view content_type) noexcept {
  constexpr std::string_view kRaw = "application/octet-stream";
  if (content_type.size() < kRaw.size()) return false;
  for (std::size_t i = 0; i < kRaw.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(content_type[i])) != kRaw[i]) return false;
  }
  return true;
}

void keep_channel_header(std::map<std::string, std::string>& headers, std::string_view name, std::string_view value) {
  std::string key = lower_ascii(name);
  if (key.starts_with("x-zelvane-")) headers[std::move(key)] = std::string(value);
}

std::expected<JsonPayload, CommandAnswer> channel_json_payload(std::string_view name, std::string text) {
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
