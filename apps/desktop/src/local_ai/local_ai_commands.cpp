/*
 * Connects routed commands to the local_ai functions for GPU facts, model status, saved voices,
 * downloads and removals. A command gets the app state from the context, reads its arguments by
 * key, hands both to local_ai and wraps what comes back as JSON text or a rejection. The first
 * failure ends the command, and its text becomes the rejection. State is asked for before
 * arguments, so a state error is the one reported when both are bad. Downloads and model deletion
 * are handed the same model_downloads member of the state.
 */
#include "zelvane/desktop/local_ai/local_ai_commands.h"

#include <array>

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/model_removal.h"
#include "zelvane/local_ai/saved_voices.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
namespace {

// The success text goes through the JSON string writer, so quotes or line breaks in it cannot
// break the answer. The error text is passed to the rejection as it is.
CommandAnswer text_answer(const std::expected<std::string, std::string>& text) {
  if (!text) return CommandAnswer::rejected(text.error());
  std::string out;
  project_model::append_json_string(out, *text);
  return CommandAnswer::json(std::move(out));
}

// An operation with no value still has to answer with valid JSON, hence the literal null.
CommandAnswer null_answer(const std::expected<void, std::string>& done) {
  if (!done) return CommandAnswer::rejected(done.error());
  return CommandAnswer::json("null");
}

}  // namespace

// Has no rejection path: when the state cannot be had, a default Machine is described in its
// place.
CommandAnswer get_gpu_info(CommandContext& context) {
  auto state = context.state();
  std::string out;
  local_ai::append_gpu_info_json(out, local_ai::gpu_info(state ? (*state)->machine : local_ai::Machine{}));
  return CommandAnswer::json(std::move(out));
}

CommandAnswer get_local_model_status(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  std::string out;
  local_ai::append_local_model_status_json(out, local_ai::local_model_status(local_ai_runtime(**state)));
  return CommandAnswer::json(std::move(out));
}

// Needs just the config path, since the voice index is looked up from there and not from the
// models folder.
CommandAnswer list_saved_tts_voices(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  std::string out;
  local_ai::append_saved_voices_json(out, local_ai::read_voice_index((*state)->config_path));
  return CommandAnswer::json(std::move(out));
}

// Reads five required strings before storing, so a missing or unreadable one rejects the command
// with nothing written by it.
CommandAnswer save_tts_voice(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  std::array<std::string, 5> args;
  // The order here is the order of store_voice_sample's parameters after the runtime: args[2] is
  // the audioBase64 text and args[4] the transcript. The compiler cannot catch a swap, because
  // they are all strings.
  constexpr std::array<std::string_view, 5> kKeys{"name", "engine", "audioBase64", "filename", "transcript"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto value = codec_arg<std::string>(context, kKeys[i]);
    if (!value) return CommandAnswer::rejected(std::move(value).error());
    args[i] = std::move(*value);
  }
  auto voice = local_ai::store_voice_sample(local_ai_runtime(**state), args[0], args[1], args[2], args[3], args[4]);
  if (!voice) return CommandAnswer::rejected(std::move(voice).error());
  std::string out;
  local_ai::append_saved_voice_json(out, *voice);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer delete_tts_voice(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto id = codec_arg<std::string>(context, "id");
  if (!id) return CommandAnswer::rejected(std::move(id).error());
  return null_answer(local_ai::delete_saved_voice((*state)->config_path, *id));
}

CommandAnswer download_local_model(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto id = codec_arg<std::string>(context, "modelId");
  if (!id) return CommandAnswer::rejected(std::move(id).error());
  // The download gets the context's events beside the shared download state, and the text it
  // returns becomes the answer.
  return text_answer(
      local_ai::download_catalogue_model(local_ai_runtime(**state), (*state)->model_downloads, context.events(), *id));
}

// Takes no arguments: it is download_local_model with the catalogue id fixed, so both go through
// the same function.
CommandAnswer download_flux_model(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return text_answer(local_ai::download_catalogue_model(local_ai_runtime(**state), (*state)->model_downloads,
                                                        context.events(), "flux_klein_4b"));
}

CommandAnswer download_models(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return text_answer(
      local_ai::download_on_device_ai(local_ai_runtime(**state), (*state)->model_downloads, context.events()));
}

// Passes model_downloads along with the id, which gives the removal a view of the downloads
// started by the commands above.
CommandAnswer delete_local_model(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto id = codec_arg<std::string>(context, "modelId");
  if (!id) return CommandAnswer::rejected(std::move(id).error());
  return text_answer(local_ai::delete_installed_model(local_ai_runtime(**state), (*state)->model_downloads, *id));
}

CommandAnswer cleanup_stale_download(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return null_answer(local_ai::clean_stale_downloads(local_ai_runtime(**state)));
}

}  // namespace zelvane::desktop
