#pragma once
// Chat mode triage: is a chat message a local social reply, local help,
// conversation, or an editing request for the workflow machinery?
//
// Deterministic and cheap: five hint-chip prompts, six fixed patterns (each
// compiled once per process), 39 edit keywords and two byte limits. No state,
// no input or output; classify_mode never fails. Any thread.

#include <string>
#include <string_view>

#include "zelvane/agent_triage/pattern.h"

namespace zelvane::agent_triage {

enum class ChatMode { LocalSocial = 0, LocalHelp = 1, Chat = 2, Execute = 3 };

// The answer words of a mode: "mode", "contextMode", "intent".
struct ChatModeWords {
  std::string_view mode;
  std::string_view context_mode;
  std::string_view intent;
};
[[nodiscard]] ChatModeWords chat_mode_words(ChatMode mode) noexcept;
// {"mode":…,"contextMode":…,"intent":…}, members in that order.
[[nodiscard]] std::string chat_mode_result_json(ChatMode mode);

[[nodiscard]] ChatMode classify_mode(std::string_view text, bool from_hint_chip);
// The text, trimmed, equals one of the five hint-chip prompts byte for byte.
[[nodiscard]] bool is_hint_chip_prompt(std::string_view text) noexcept;

// The triage's fixed patterns (help, compound greeting, greeting, thanks,
// clarify, create).
[[nodiscard]] const PatternTable& triage_patterns();

}  // namespace zelvane::agent_triage
