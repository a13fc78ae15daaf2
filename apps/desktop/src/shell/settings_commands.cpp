/*
 * Handles the commands that change settings. Each takes the app state, reads its one argument and
 * goes through change_live_config, so the live config and the file are updated together; a failure
 * at any step becomes the rejection text. The three on/off settings share set_flag, while the
 * speech provider is first brought to a known spelling.
 */
#include "zelvane/desktop/shell/settings_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "zelvane/agent_triage/chat_text.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {
namespace {

// Kept in lower case because the received name is lowered before the search. The error text in
// normalized_tts_provider repeats the list and has to change with it.
constexpr std::array<std::string_view, 4> kTtsProviders = {"local", "elevenlabs", "inworld", "fal"};

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  // Flushed so that the line shows at once even when stdout is a pipe.
  std::fflush(stdout);
}

// The flag named by `member` set to the argument "enabled", saved, and its
// line printed once the save succeeded.
CommandAnswer set_flag(CommandContext& context, bool AppConfig::*member, std::string_view label) {
  // The state comes before the argument, so without a state the command is rejected whatever was
  // sent.
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto enabled = codec_arg<bool>(context, "enabled");
  if (!enabled) return CommandAnswer::rejected(std::move(enabled).error());
  // The member pointer picks the flag. The change runs under the config lock, so the argument is
  // read and checked beforehand.
  auto saved = change_live_config(**state, [&](AppConfig& config) { config.*member = *enabled; });
  if (!saved) return CommandAnswer::rejected(std::move(saved).error());
  print_line("[quorval] " + std::string(label) + " set to: " + (*enabled ? "true" : "false") + "\n");
  return CommandAnswer::json("null");
}

}  // namespace

// Trims and lowers before comparing: " FAL " gives "fal". A rejected name is quoted as it was
// received, not in its lowered form.
std::expected<std::string, std::string> normalized_tts_provider(std::string_view received) {
  std::string word = agent_triage::lower_case(base::trim_white_space(received));
  if (std::ranges::find(kTtsProviders, word) == kTtsProviders.end()) {
    return std::unexpected("Invalid TTS provider: " + std::string(received) +
                           ". Must be one of: local, elevenlabs, inworld, fal");
  }
  return word;
}

CommandAnswer set_local_tts(CommandContext& context) {
  return set_flag(context, &AppConfig::local_tts_enabled, "Local TTS");
}

CommandAnswer set_local_image_gen(CommandContext& context) {
  return set_flag(context, &AppConfig::local_image_gen_enabled, "Local image gen");
}

CommandAnswer set_prefer_on_device_ai(CommandContext& context) {
  return set_flag(context, &AppConfig::prefer_on_device_ai, "Prefer on-device AI");
}

// Follows the same steps as set_flag but prints no line after the save.
CommandAnswer set_default_tts_provider(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto received = codec_arg<std::string>(context, "provider");
  if (!received) return CommandAnswer::rejected(std::move(received).error());
  auto provider = normalized_tts_provider(*received);
  if (!provider) return CommandAnswer::rejected(std::move(provider).error());
  // Saves the normalized word, so other code can compare it with the lower-case names directly.
  auto saved = change_live_config(**state, [&](AppConfig& config) { config.default_tts_provider = *provider; });
  if (!saved) return CommandAnswer::rejected(std::move(saved).error());
  return CommandAnswer::json("null");
}

}  // namespace zelvane::desktop
