#pragma once
// Queued jobs: the long jobs the interface runs itself (stock search and
// insertion, music search, voice cloning, the workflow executor's analysis and
// generation tools). The dispatcher answers them at once with a planned job
// record and a message; it starts nothing.
//
//   stock action     search_stock_video/photo/audio, search_templates,
//                    download_media, fetch_media, insert_stock_media,
//                    replace_stock_media -> "stockMediaJob"
//   executor name    one of 53 names, or any name beginning "multimodal_" ->
//                    "generativeJob" with a client capability
//   search_music     "generativeJob" with query, limit and mood
//   clone_voice      "generativeJob" with the sample address, title and consent
//
// Pure; the parameter map is copied, never changed; any thread.

#include <optional>
#include <span>
#include <string_view>

#include "zelvane/agent_dispatch/dispatch_records.h"

namespace zelvane::agent_dispatch {

// The 53 workflow executor names, in their table order (clone_voice and
// search_music among them, although each takes its own path).
[[nodiscard]] std::span<const std::string_view> workflow_executor_names() noexcept;
[[nodiscard]] bool is_workflow_executor_name(std::string_view name) noexcept;

// The capability a generation job carries: t2i, t2v, tts, text_to_music,
// music_search for the names that have one, else the name itself.
[[nodiscard]] std::string_view client_capability(std::string_view name) noexcept;

// "generativeJob" {job_type, params with "clientCapability" set (replaced when
// present)}.
[[nodiscard]] PlannedAction with_client_capability(std::string_view job_type, ParamMap params,
                                                   std::string_view capability);

// The answer of a queued job, or nothing when `name` (canonical) is none.
// The one refusal: insert_stock_media without a "mediaId" text or a target
// ("missing_params", "insert_stock_media requires mediaId").
// clone_voice: "consent" is true only when the parameter is the JSON value
// true. search_music: "limit" (else "count") as a non-negative integer
// (saturating at 4,294,967,295) or a text of ASCII digits with at most one
// leading "+" that fits 32 bits; anything else 5.
[[nodiscard]] std::optional<AgentDispatchResult> queued_job_result(std::string_view name, const ParamMap& params,
                                                                   const DispatchContext& context);

}  // namespace zelvane::agent_dispatch
