/*
 * Answers the commands that report, store and remove the API keys of the online services, and the
 * one that tells which generative providers can be used. Each handler takes the app state and its
 * arguments from the command context and turns the first failure into a rejection. The keys live
 * in the shared config: reads hold its lock, while writes go through change_live_config and end in
 * saved(), which builds the answer. Key values stay inside: answers carry booleans or null, and
 * the printed line names only the service.
 */
#include "zelvane/desktop/cloud/api_key_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

using project_model::field;
using project_model::Presence;

struct KeyStatus {
  bool pexels = false;
  bool pixabay = false;
  bool unsplash = false;
  bool fai = false;
  bool elevenlabs = false;
  bool inworld = false;
};
// The string is the JSON key of each member. The order must be that of kServiceKeyNames, which the
// static_assert below holds at build time.
constexpr project_model::Field<KeyStatus> kKeyStatusFields[] = {
    field<&KeyStatus::pexels>("pexels", Presence::Required),
    field<&KeyStatus::pixabay>("pixabay", Presence::Required),
    field<&KeyStatus::unsplash>("unsplash", Presence::Required),
    field<&KeyStatus::fai>("fai", Presence::Required),
    field<&KeyStatus::elevenlabs>("elevenlabs", Presence::Required),
    field<&KeyStatus::inworld>("inworld", Presence::Required),
};
constexpr project_model::RecordDesc<KeyStatus> kKeyStatusDesc{"KeyStatus", kKeyStatusFields};

constexpr bool names_follow_the_table() {
  for (std::size_t i = 0; i < kServiceKeyNames.size(); ++i) {
    // Compares by position, so the same names in another order fail too. A service name with no
    // field at its index would read past the array, which a constant expression does not allow, so
    // that also stops the build.
    if (kKeyStatusFields[i].key != kServiceKeyNames[i]) return false;
  }
  return true;
}
static_assert(names_follow_the_table(), "one status field per service name, in the table's order");

struct GenerativeProviders {
  bool fal = false;
  bool local = false;
};
constexpr project_model::Field<GenerativeProviders> kProvidersFields[] = {
    field<&GenerativeProviders::fal>("fal", Presence::Required),
    field<&GenerativeProviders::local>("local", Presence::Required),
};
constexpr project_model::RecordDesc<GenerativeProviders> kProvidersDesc{"GenerativeProviders", kProvidersFields};

// Flushed at once, since stdout to a pipe or file is buffered and the line could otherwise appear
// much later.
void print_key_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// The answer of a key change: its line once the save succeeded.
CommandAnswer saved(std::expected<void, std::string> save, std::string_view verb, std::string_view service) {
  if (!save) return CommandAnswer::rejected(std::move(save).error());
  print_key_line("[quorval] " + std::string(verb) + " API key for: " + std::string(service) + "\n");
  return CommandAnswer::json("null");
}

}  // namespace

// The fal flag is always false here. Only local varies, following whether the imaging client finds
// its model for this state's runtime.
std::string generative_providers_json(const AppState& state, const ai_clients::OnDeviceImaging& imaging) {
  return record_text(kProvidersDesc, GenerativeProviders{false, imaging.model_available(local_ai_runtime(state))});
}

CommandAnswer get_api_keys(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  KeyStatus status;
  {
    // The lock lasts until the end of this block, so the JSON text is built after it is released.
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    // A key stored as an empty string counts as not stored.
    const auto stored = [&](std::string_view name) {
      const auto it = (*config)->api_keys.find(name);
      return it != (*config)->api_keys.end() && !it->second.empty();
    };
    // Filled by position: the order must match the members of KeyStatus. All are bool, so a
    // swapped pair would compile and report the wrong service.
    status = {stored("pexels"), stored("pixabay"),    stored("unsplash"),
              stored("fai"),    stored("elevenlabs"), stored("inworld")};
  }
  return CommandAnswer::json(record_text(kKeyStatusDesc, status));
}

CommandAnswer save_api_key(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto service = codec_arg<std::string>(context, "service");
  if (!service) return CommandAnswer::rejected(std::move(service).error());
  auto key = codec_arg<std::string>(context, "key");
  if (!key) return CommandAnswer::rejected(std::move(key).error());
  // Names must match exactly, case included. The list in the message is written out by hand, so a
  // new service has to be added there as well as to the table.
  if (std::ranges::find(kServiceKeyNames, *service) == kServiceKeyNames.end()) {
    return CommandAnswer::rejected("Invalid service: " + *service +
                                   ". Must be one of: pexels, pixabay, unsplash, fai, elevenlabs, inworld");
  }
  // A key goes out in a header line or a query, where a line break or NUL
  // cannot: refused now rather than at the first request.
  if (key->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    // The search set above is given its length, 3, because a plain C string would end at the NUL
    // and leave it out of the set.
    return CommandAnswer::rejected("Invalid API key for " + *service +
                                   ": a key cannot hold a line break or a NUL character");
  }
  // Inserts or overwrites, so a second save for a service replaces its key.
  auto save = change_live_config(**state, [&](AppConfig& config) { config.api_keys[*service] = *key; });
  return saved(std::move(save), "Saved", *service);
}

CommandAnswer delete_api_key(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto service = codec_arg<std::string>(context, "service");
  if (!service) return CommandAnswer::rejected(std::move(service).error());
  // The name is not checked against the table, and a service with no stored key is no error: the
  // config is left as it was and the answer is still that of a successful delete.
  auto save = change_live_config(**state, [&](AppConfig& config) {
    if (const auto it = config.api_keys.find(*service); it != config.api_keys.end()) config.api_keys.erase(it);
  });
  return saved(std::move(save), "Deleted", *service);
}

CommandAnswer get_generative_providers(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return CommandAnswer::json(generative_providers_json(**state, ai_clients::on_device_imaging()));
}

}  // namespace zelvane::desktop
