/*
 * Commands that start generative work and follow production jobs. The dispatch, start, poll and
 * update handlers decode their arguments and delegate to cloud_services; the last three of these
 * work on the same productions member and config path of AppState, and the job id ties an update
 * or a poll to its job. Image generation goes through t2i_production, which calls a replaceable
 * set of functions. Arguments are read in a fixed order and the first one that fails decides the
 * error the caller sees.
 */
#include "zelvane/desktop/generative/generative_commands.h"

#include <cstdint>
#include <string>

#include "zelvane/base/wall_clock.h"
#include "zelvane/cloud_services/generative_jobs.h"
#include "zelvane/cloud_services/production_jobs.h"
#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

namespace cs = cloud_services;
using project_model::JsonBox;

}  // namespace

// Takes the imaging functions as a parameter, so a caller can pass others than those of
// on_device_imaging(). The enabled check comes first because its value is an input to generate;
// when it fails, generate is not called and the error is returned as it is.
std::expected<cs::MediaPayload, std::string> t2i_production(AppState& state, std::string prompt, std::uint32_t width,
                                                            std::uint32_t height,
                                                            const ai_clients::OnDeviceImaging& imaging) {
  auto enabled = image_generation_enabled(state);
  if (!enabled) return std::unexpected(std::move(enabled).error());
  return imaging.generate(on_device_media(state), *enabled,
                          {.prompt = std::move(prompt), .width = width, .height = height});
}

// Works without AppState: the job type and parameters are all it forwards. The answer is already
// JSON text, so it is moved into the reply without being encoded again.
CommandAnswer generative_dispatch_job(CommandContext& context) {
  auto job_type = codec_arg<std::string>(context, "jobType");
  if (!job_type) return CommandAnswer::rejected(std::move(job_type).error());
  auto params = codec_arg<project_model::ParamMap>(context, "params");
  if (!params) return CommandAnswer::rejected(std::move(params).error());
  // The backend address goes in as a callable, so it is looked up only if and when the dispatcher
  // calls it, and not while the arguments are still being read.
  auto answer = cs::dispatch_generative_job(*job_type, *params, [] { return cs::service_base(cs::Service::backend); });
  if (!answer) return CommandAnswer::rejected(std::move(answer).error());
  return CommandAnswer::json(std::move(*answer));
}

CommandAnswer start_production(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto project_id = codec_arg<std::string>(context, "projectId");
  if (!project_id) return CommandAnswer::rejected(std::move(project_id).error());
  auto style = codec_arg<std::string>(context, "style");
  if (!style) return CommandAnswer::rejected(std::move(style).error());
  auto payload = codec_arg<project_model::ParamMap>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  // The values are matched to the fields by position, so their order must follow the declaration
  // of ProductionStart. The payload was decoded into a ParamMap and is written back through the
  // same codec, so what travels on is the codec's form of it and not the caller's raw text.
  // project_id and style are moved from and must not be read after this line.
  const cs::ProductionStart start{std::move(*project_id), std::move(*style),
                                  project_model::Codec<project_model::ParamMap>::write(*payload)};
  // The clock is read here and passed in as a 64-bit count of seconds, so the start time comes
  // from this machine and not from the caller's arguments.
  auto status = cs::start_production_job((*state)->productions, (*state)->config_path, start,
                                         static_cast<std::int64_t>(base::unix_seconds_now()));
  if (!status) return CommandAnswer::rejected(std::move(status).error());
  return CommandAnswer::json(cs::production_status_json(*status));
}

// Answers through production_status_json just as start_production does, so a caller can read both
// replies in the same way.
CommandAnswer poll_production(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto status = cs::poll_production_job((*state)->productions, (*state)->config_path, *job_id);
  if (!status) return CommandAnswer::rejected(std::move(status).error());
  return CommandAnswer::json(cs::production_status_json(*status));
}

CommandAnswer update_production_status(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto stage = codec_arg<std::string>(context, "stage");
  if (!stage) return CommandAnswer::rejected(std::move(stage).error());
  auto progress = codec_arg<float>(context, "progress");
  if (!progress) return CommandAnswer::rejected(std::move(progress).error());
  // Optional arguments have two layers: the outer result fails when a value cannot be read, and
  // the inner one is empty when there is no value. That is why `scenes` is tested here and
  // `*scenes` further down; mixing them up would treat an absent argument as a present one.
  auto scenes = optional_codec_arg<JsonBox>(context, "scenes");
  if (!scenes) return CommandAnswer::rejected(std::move(scenes).error());
  auto error = optional_codec_arg<std::string>(context, "error");
  if (!error) return CommandAnswer::rejected(std::move(error).error());
  // Scenes start out as nullopt because a JsonBox has to be unwrapped with get() first, which is
  // done below only when there is one. The error text is an optional already and moves straight
  // in, empty or not. Field order matters here too.
  cs::ProductionUpdate update{std::move(*stage), *progress, std::nullopt, std::move(*error)};
  if (*scenes) update.scenes = (*scenes)->get();
  // The update is applied only after all five arguments were decoded, so a call with one bad
  // argument changes nothing.
  auto updated = cs::update_production_job((*state)->productions, (*state)->config_path, *job_id, update);
  if (!updated) return CommandAnswer::rejected(std::move(updated).error());
  return CommandAnswer::json("null");
}

CommandAnswer generate_t2i_production(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  auto width = codec_arg<std::uint32_t>(context, "width");
  if (!width) return CommandAnswer::rejected(std::move(width).error());
  auto height = codec_arg<std::uint32_t>(context, "height");
  if (!height) return CommandAnswer::rejected(std::move(height).error());
  // The shared imaging functions are chosen here, at the command, which leaves t2i_production free
  // of that choice. The prompt is moved and must not be used afterwards.
  auto image = t2i_production(**state, std::move(*prompt), *width, *height, ai_clients::on_device_imaging());
  if (!image) return CommandAnswer::rejected(std::move(image).error());
  std::string out;
  // The writer appends to an existing string, so it needs an empty one to yield a single JSON
  // value; the buffer is then moved, which spares a copy of the media data.
  cs::append_media_payload_json(out, *image);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer generate_t2v_production(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  auto duration = codec_arg<std::uint32_t>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  auto resolution = optional_codec_arg<std::string>(context, "resolution");
  if (!resolution) return CommandAnswer::rejected(std::move(resolution).error());
  return CommandAnswer::rejected(std::string(cs::kComingSoon));
}

CommandAnswer generate_i2v_production(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  auto image = codec_arg<std::string>(context, "imageBase64");
  if (!image) return CommandAnswer::rejected(std::move(image).error());
  auto duration = codec_arg<std::uint32_t>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  auto resolution = optional_codec_arg<std::string>(context, "resolution");
  if (!resolution) return CommandAnswer::rejected(std::move(resolution).error());
  return CommandAnswer::rejected(std::string(cs::kComingSoon));
}

}  // namespace zelvane::desktop
