/*
 * Holds a command's JSON payload as its original text plus an index of the top-level members, so
 * an argument can be cut out without parsing the whole into a tree. Text is scanned first, and the
 * full parser steps in only when the scan refuses it. Members are kept as offset and size, which
 * stay right when the payload moves.
 */
#include "zelvane/desktop/router/command_message.h"

#include "json_scan.h"
#include "zelvane/base/check.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

JsonPayload::JsonPayload() : text_("{}") {}

std::expected<JsonPayload, std::string> JsonPayload::from_text(std::string text) {
  auto scanned = scan_json_text(text);
  if (!scanned) {
    // The parser has the last word on a text the scan refuses: its message, or
    // in the rare case it takes the text, the value's compact text.
    auto parsed = project_model::parse_json_text(text);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    // Offsets have to fit the stored text, so the value is written out anew and that text is
    // scanned instead of the original.
    return from_value(*parsed);
  }
  JsonPayload out;
  out.text_ = std::move(text);
  // Other JSON values are accepted too, but they have no members, so each key lookup on them finds
  // nothing.
  out.object_ = scanned->kind == ScannedKind::object;
  if (out.object_) {
    out.members_.reserve(scanned->members.size());
    for (auto& m : scanned->members) out.members_.push_back({std::move(m.key), m.offset, m.size});
  }
  return out;
}

JsonPayload JsonPayload::from_value(const JsonValue& value) {
  std::string text = project_model::write_json_text(value);
  auto scanned = scan_json_text(text);
  ZELVANE_CHECK(scanned.has_value());  // our own writer's text always scans
  JsonPayload out;
  out.text_ = std::move(text);
  out.object_ = scanned->kind == ScannedKind::object;
  if (out.object_) {
    for (auto& m : scanned->members) out.members_.push_back({std::move(m.key), m.offset, m.size});
  }
  return out;
}

std::optional<std::string_view> JsonPayload::member(std::string_view key) const noexcept {
  // A linear search in which the first matching key wins. The returned view lives only as long as
  // this payload's text.
  for (const auto& m : members_) {
    if (m.key == key) return std::string_view(text_).substr(m.offset, m.size);
  }
  return std::nullopt;
}

void CommandMessage::release_payload() noexcept {
  { CommandPayload gone = std::move(payload); }
  payload = JsonPayload();
}

CommandMessage::CommandMessage(std::string command_name, const JsonValue& value,
                               std::map<std::string, std::string> request_headers)
    : name(std::move(command_name)), payload(JsonPayload::from_value(value)), headers(std::move(request_headers)) {}

std::string rejection_json(std::string_view text) {
  // The JSON writer adds the quotes and escapes, so the text no becomes "no" with its quotes.
  return project_model::write_json_text(JsonValue(std::string(text)));
}

}  // namespace zelvane::desktop
