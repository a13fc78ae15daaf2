/*
 * Answers the commands that search stock media and web images, download a media file and generate
 * speech. Each handler reads its arguments one by one, rejecting the call at the first that fails,
 * then hands them to cloud_services and writes the result as JSON. Handlers that need keys or
 * settings copy them out of the shared config under its lock and let go of it before the service
 * call, so slow work does not block other users of the config.
 */
#include "zelvane/desktop/cloud/cloud_commands.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "zelvane/ai_clients/media_generation.h"
#include "zelvane/cloud_services/media_download.h"
#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/cloud_services/narration.h"
#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/cloud_services/stock_media.h"
#include "zelvane/cloud_services/web_image_search.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {

namespace {

namespace cs = cloud_services;

// The key stored under the exact service name, empty when none.
std::expected<std::string, std::string> copy_service_key(AppState& state, std::string_view service) {
  // Returning a copy lets the lock end with this function. An error means the lock could not be
  // had; a missing key is a success with empty text.
  auto config = state.config.lock();
  if (!config) return std::unexpected(std::move(config).error());
  const auto it = (*config)->api_keys.find(service);
  return it == (*config)->api_keys.end() ? std::string() : it->second;
}

}  // namespace

CommandAnswer fetch_media(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto source = codec_arg<std::string>(context, "source");
  if (!source) return CommandAnswer::rejected(std::move(source).error());
  auto words = codec_arg<std::string>(context, "query");
  if (!words) return CommandAnswer::rejected(std::move(words).error());
  auto count = codec_arg<std::uint32_t>(context, "count");
  if (!count) return CommandAnswer::rejected(std::move(count).error());
  auto media_type = codec_arg<std::string>(context, "mediaType");
  if (!media_type) return CommandAnswer::rejected(std::move(media_type).error());
  // The arguments are moved into the query, so from here on the source must be read from
  // query.source and not from the emptied local.
  const cs::StockQuery query{std::move(*source), std::move(*words), *count, std::move(*media_type)};

  // The source doubles as the name the key is stored under: a source of "pexels" looks up the
  // "pexels" key. With none stored, the search is called with an empty key and decides itself what
  // to answer.
  auto key = copy_service_key(**state, query.source);
  if (!key) return CommandAnswer::rejected(std::move(key).error());
  auto hits = cs::search_stock_media(query, *key, &cs::service_base);
  if (!hits) return CommandAnswer::rejected(std::move(hits).error());
  return CommandAnswer::json(cs::serialize_stock_media_results(*hits));
}

CommandAnswer ddg_search(CommandContext& context) {
  auto query = codec_arg<std::string>(context, "query");
  if (!query) return CommandAnswer::rejected(std::move(query).error());
  auto count = codec_arg<std::uint32_t>(context, "count");
  if (!count) return CommandAnswer::rejected(std::move(count).error());
  // This search needs no key, so the app state is not touched; only the address of the service can
  // fail before the request.
  auto base = cs::service_base(cs::Service::ddg);
  if (!base) return CommandAnswer::rejected(std::move(base).error());
  // The hits have the same form as those of fetch_media and go through the same serializer, so a
  // caller can read both answers alike.
  auto hits = cs::search_web_images(*base, *query, *count);
  if (!hits) return CommandAnswer::rejected(std::move(hits).error());
  return CommandAnswer::json(cs::serialize_stock_media_results(*hits));
}

CommandAnswer download_media(CommandContext& context) {
  auto url = codec_arg<std::string>(context, "url");
  if (!url) return CommandAnswer::rejected(std::move(url).error());
  auto path = cs::download_media_file(*url);
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  std::string out;
  // The answer is a bare JSON string, not an object. The path goes through the JSON writer because
  // characters such as the backslashes of a Windows path must be escaped.
  project_model::append_json_string(out, process::path_text(*path));
  return CommandAnswer::json(std::move(out));
}

// Text, instruction and duration are required; engine, voice, speed and saved voice are optional.
// A failed read of an optional argument still rejects the call.
CommandAnswer generate_tts(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto text = codec_arg<std::string>(context, "text");
  if (!text) return CommandAnswer::rejected(std::move(text).error());
  auto instruction = codec_arg<std::string>(context, "voiceInstruction");
  if (!instruction) return CommandAnswer::rejected(std::move(instruction).error());
  auto duration = codec_arg<float>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  auto engine = optional_codec_arg<std::string>(context, "engine");
  if (!engine) return CommandAnswer::rejected(std::move(engine).error());
  auto voice = optional_codec_arg<std::string>(context, "voice");
  if (!voice) return CommandAnswer::rejected(std::move(voice).error());
  auto speed = optional_codec_arg<float>(context, "speed");
  if (!speed) return CommandAnswer::rejected(std::move(speed).error());
  auto saved_voice = optional_codec_arg<std::string>(context, "savedVoiceId");
  if (!saved_voice) return CommandAnswer::rejected(std::move(saved_voice).error());
  // Filled by position, so the order here must follow the members of NarrationArgs.
  const cs::NarrationArgs args{std::move(*text),       std::move(*instruction), *duration,
                               std::move(*engine),     std::move(*voice),       *speed,
                               std::move(*saved_voice)};

  cs::NarrationSettings settings;
  {
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    // The three settings are copied under one lock, so they belong to the same state of the config
    // even if it is changed during the synthesis.
    settings = {(*config)->api_keys, (*config)->local_tts_enabled, (*config)->default_tts_provider};
  }
  auto payload =
      cs::synthesize_speech(settings, args, &cs::service_base, [&state](const cs::NarrationArgs& local_args) {
        // Runs only if synthesize_speech calls it, so the on-device media is asked for when it is
        // needed. It holds state by reference and must therefore not be kept beyond this call.
        return ai_clients::narrate_on_device(on_device_media(**state), local_args);
      });
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  std::string out;
  cs::append_media_payload_json(out, *payload);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop
