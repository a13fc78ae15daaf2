#pragma once
// The generative commands: the backend's jobs (generative_jobs.h of the cloud
// services) and the production jobs (production_jobs.h there), whose files
// lie beside the application's config.json.
//
//   generative_dispatch_job   async; {jobType, params: object}
//   start_production          async; (state) {projectId, style, payload: object} -> ProductionStatus
//   poll_production           async; (state) {jobId} -> ProductionStatus
//   update_production_status  async; (state) {jobId, stage, progress f32, scenes?, error?} -> null
//   generate_t2i_production   async; (state) {prompt, width u32, height u32} -> MediaPayload (image/jpeg)
//   generate_t2v_production   async; (state) {prompt, durationSeconds u32, resolution?} -> kComingSoon
//   generate_i2v_production   async; (state) {prompt, imageBase64, durationSeconds u32, resolution?}
//                             -> kComingSoon
//
// Thread-safe.

#include <cstdint>
#include <expected>
#include <string>

#include "zelvane/ai_clients/image_generation.h"
#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
struct AppState;
class CommandContext;

// imaging.generate with the state's runtime, servers and
// local_image_gen_enabled (image_generation_enabled's message first), the
// prompt and sizes, no character image and no anchor strength. The program
// passes ai_clients::on_device_imaging(); tests a fake.
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> t2i_production(
    AppState& state, std::string prompt, std::uint32_t width, std::uint32_t height,
    const ai_clients::OnDeviceImaging& imaging);

CommandAnswer generative_dispatch_job(CommandContext& context);
CommandAnswer start_production(CommandContext& context);
CommandAnswer poll_production(CommandContext& context);
CommandAnswer update_production_status(CommandContext& context);
CommandAnswer generate_t2i_production(CommandContext& context);
CommandAnswer generate_t2v_production(CommandContext& context);
CommandAnswer generate_i2v_production(CommandContext& context);

}  // namespace zelvane::desktop
