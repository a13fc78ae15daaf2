#include "zelvane/agent_triage/triage.h"

#include <array>

#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_triage {
namespace {

constexpr std::array<std::string_view, 5> kHintChipPrompts{
    "Clip the best 5 hooks from this video",
    "Turn podcast into 15 shorts and schedule top 5",
    "Jump cut on speech pauses in the selected clip",
    "Autocut this clip and remove silence and dead air",
    "Remove silence and dead air from my talking head clip",
};

constexpr std::array<std::string_view, 39> kEditKeywords{
    "trim",         "split",          "cut",         "autocut", "auto cut",   "caption",
    "transcribe",   "subtitle",       "export",      "fade",    "transition", "filter",
    "speed",        "duplicate",      "delete",      "remove",  "silence",    "dead air",
    "beat",         "sync",           "highlight",   "clipper", "vision",     "analyze",
    "generate",     "insert",         "fetch",       "reverse", "freeze",     "keyframe",
    "chroma",       "green screen",   "apply",       "add ",    "jump cut",   "make me a video",
    "make a video", "create a video", "stock video",
};

enum Rx : std::size_t { kHelp, kCompoundGreeting, kGreeting, kThanks, kClarify, kCreate };

constexpr std::array<std::string_view, 6> kPatterns{
    R"((?i)\b(what can you do|how do i|how to|help me|capabilities|what do you support)\b)",
    R"((?i)^(?:hi|hello|hey)[,.]?\s+(?:good\s+(?:morning|afternoon|evening)|there)\b)",
    R"((?i)^(hi|hello|hey|yo|sup|howdy|good\s+(morning|afternoon|evening)|what'?s\s+up)[\s!.,?]*$)",
    R"((?i)^(thanks|thank you|thx|ty)[\s!.,?]*$)",
    R"((?i)\b(what do you mean|what are you saying|explain what|explain that|say that again|repeat that|i'?m lost|i am lost|so confused|confused|don'?t understand|didn'?t get that|huh\??|what\??)\b)",
    R"((?i)\b(create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\b)",
};

constexpr std::size_t kShortQuestionBytes = 64;
constexpr std::size_t kChatBytes = 121;

bool has_edit_keyword(std::string_view lowered) {
  for (const auto keyword : kEditKeywords) {
    if (contains(lowered, keyword)) return true;
  }
  return false;
}

}  // namespace

const PatternTable& triage_patterns() {
  static const PatternTable table(kPatterns);
  return table;
}

ChatModeWords chat_mode_words(ChatMode mode) noexcept {
  switch (mode) {
    case ChatMode::LocalSocial: return {"local_social", "chat", "chat"};
    case ChatMode::LocalHelp: return {"local_help", "chat", "chat"};
    case ChatMode::Chat: return {"chat", "chat", "chat"};
    case ChatMode::Execute: break;
  }
  return {"execute", "execute", "edit"};
}

std::string chat_mode_result_json(ChatMode mode) {
  const auto words = chat_mode_words(mode);
  std::string out = "{\"mode\":\"";
  out += words.mode;
  out += "\",\"contextMode\":\"";
  out += words.context_mode;
  out += "\",\"intent\":\"";
  out += words.intent;
  out += "\"}";
  return out;
}

bool is_hint_chip_prompt(std::string_view text) noexcept {
  const auto trimmed = trim(text);
  for (const auto prompt : kHintChipPrompts) {
    if (trimmed == prompt) return true;
  }
  return false;
}

ChatMode classify_mode(std::string_view text, bool from_hint_chip) {
  if (from_hint_chip || is_hint_chip_prompt(text)) return ChatMode::Execute;
  const auto trimmed = trim(text);
  if (trimmed.empty()) return ChatMode::Chat;
  const std::string lowered = lower_case(trimmed);
  const auto& rx = triage_patterns();

  if (rx[kHelp].matches(lowered)) return ChatMode::LocalHelp;
  if (rx[kCompoundGreeting].matches(trimmed) || rx[kGreeting].matches(trimmed) || rx[kThanks].matches(trimmed)) {
    return ChatMode::LocalSocial;
  }
  if (rx[kClarify].matches(lowered)) return has_edit_keyword(lowered) ? ChatMode::Execute : ChatMode::Chat;
  if (trimmed.size() <= kShortQuestionBytes && trimmed.back() == '?') {
    return has_edit_keyword(lowered) ? ChatMode::Execute : ChatMode::Chat;
  }
  if (has_edit_keyword(lowered)) return ChatMode::Execute;
  if (rx[kCreate].matches(lowered)) return ChatMode::Execute;
  if (trimmed.size() < kChatBytes) return ChatMode::Chat;
  return ChatMode::Execute;
}

}  // namespace zelvane::agent_triage
