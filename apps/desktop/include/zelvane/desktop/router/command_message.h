#pragma once
// One call of the interface: a command name with its payload in, one answer out.
//
// The payload is the request's JSON text (as a rule an object of camelCase
// argument names) or a raw binary body. The text is checked once when the
// payload is made and its top-level members are found; each member stays text
// until a command reads it, so a command that takes a whole project never
// builds a tree of it. The answer is exactly one of: JSON text, raw bytes (the
// few commands that answer pixels, samples or file bytes), or a rejection text,
// which the window sends to the page as one JSON string.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::desktop {

using project_model::JsonValue;

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

// The JSON text of a request, known to be well-formed, with the raw text of
// each top-level member when it is an object. A key given twice counts once,
// with the value given last (as a parsed object keeps it). Immutable; copies
// and moves keep the member texts valid.
class JsonPayload {
 public:
  JsonPayload();  // "{}"

  // Checks `text` as the JSON parser does (nesting depth included) and finds
  // its members; a text that does not parse gives the parser's message.
  [[nodiscard]] static std::expected<JsonPayload, std::string> from_text(std::string text);
  // The compact text of a value (tests and headless callers).
  [[nodiscard]] static JsonPayload from_value(const JsonValue& value);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] bool is_object() const noexcept { return object_; }
  // The raw JSON text of member `key` (surrounding blanks trimmed), or none
  // when the payload is not an object or has no such member.
  [[nodiscard]] std::optional<std::string_view> member(std::string_view key) const noexcept;

 private:
  struct Member {
    std::string key;  // unescaped
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  std::string text_;
  std::vector<Member> members_;  // each key once
  bool object_ = true;
};

using CommandPayload = std::variant<JsonPayload, RawBody>;

struct CommandMessage {
  explicit CommandMessage(std::string command_name, CommandPayload command_payload = JsonPayload(),
                          std::map<std::string, std::string> request_headers = {})
      : name(std::move(command_name)), payload(std::move(command_payload)), headers(std::move(request_headers)) {}
  // A parsed value is written to its compact text first.
  CommandMessage(std::string command_name, const JsonValue& value,
                 std::map<std::string, std::string> request_headers = {});

  // Frees the payload's memory at once and leaves an empty JSON payload.
  // Moved out, not assigned over: a short string assigned to a long one keeps
  // the long one's buffer.
  void release_payload() noexcept;

  std::string name;
  CommandPayload payload;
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
