#pragma once
// One call of the interface: a command name with its payload in, one answer out.
//
// The payload is a parsed JSON value (as a rule an object of camelCase argument
// names) or a raw binary body. The answer is exactly one of: JSON text, raw bytes
// (the few commands that answer pixels, samples or file bytes), or a rejection
// text, which the window sends to the page as one JSON string.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

using project_model::JsonValue;

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

using CommandPayload = std::variant<JsonValue, RawBody>;

struct CommandMessage {
  explicit CommandMessage(std::string command_name, CommandPayload command_payload = JsonValue::object(),
                          std::map<std::string, std::string> request_headers = {})
      : name(std::move(command_name)), payload(std::move(command_payload)), headers(std::move(request_headers)) {}

  std::string name;
  CommandPayload payload = JsonValue::object();
  std::map<std::string, std::string> headers;  // only the raw-body upload reads them
};

enum class AnswerKind { json, bytes, rejected };

struct CommandAnswer {
  AnswerKind kind = AnswerKind::json;
  std::string text;                 // JSON text, or the rejection text
  std::vector<std::uint8_t> bytes;  // the raw body of AnswerKind::bytes

  [[nodiscard]] static CommandAnswer json(std::string json_text) {
    return {AnswerKind::json, std::move(json_text), {}};
  }
  [[nodiscard]] static CommandAnswer raw(std::vector<std::uint8_t> body) {
    return {AnswerKind::bytes, {}, std::move(body)};
  }
  [[nodiscard]] static CommandAnswer rejected(std::string message) {
    return {AnswerKind::rejected, std::move(message), {}};
  }
  [[nodiscard]] bool ok() const noexcept { return kind != AnswerKind::rejected; }
};

// The body the page receives for a rejection: the text as one JSON string,
// unchanged (quotes and line breaks escaped, nothing added).
[[nodiscard]] std::string rejection_json(std::string_view text);

// Answers the page's pending call; called exactly once per routed message,
// possibly from another thread than the one that invoked.
using Responder = std::move_only_function<void(CommandAnswer)>;

}  // namespace zelvane::desktop
