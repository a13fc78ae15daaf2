/*
 * Turns a named job and its parameters into a dispatch result, mostly a queued one.
 * queued_job_result routes by name to the stock, music or voice builder, or to the generic
 * executor path, and returns nothing for a name it does not know. The builders work on their own
 * parameter maps, so the caller's map stays unchanged, and the generative ones add a
 * clientCapability entry. The music and voice tests must precede the generic one, because both
 * names are in the executor list too.
 */
#include "zelvane/agent_dispatch/queued_jobs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using project_model::JsonValue;

// The array size must match the number of names. Too small a size fails to compile, while too
// large a size leaves empty names at the end, and an empty name would then count as a match.
constexpr std::array<std::string_view, 53> kExecutorNames = {"generate_video",
                                                             "generate_image",
                                                             "generate_audio",
                                                             "generate_music",
                                                             "generate_tts",
                                                             "generate_storyboard",
                                                             "generate_script",
                                                             "fetch_audio",
                                                             "add_text_to_speech",
                                                             "analyze_clip",
                                                             "find_clip_by_content",
                                                             "remove_content_segments",
                                                             "smart_autocut",
                                                             "multimodal_autocut",
                                                             "ai_clipper",
                                                             "auto_beat_sync",
                                                             "detect_scene_changes",
                                                             "detect_scene_changes_cv",
                                                             "ffmpeg",
                                                             "clone_voice",
                                                             "remove_silence",
                                                             "search_music",
                                                             "search_sounds",
                                                             "auto_tag_clips",
                                                             "detect_audio_clipping",
                                                             "detect_audio_phase",
                                                             "detect_brand_logos",
                                                             "detect_color_cast",
                                                             "detect_flash_frames",
                                                             "detect_highlight_moments",
                                                             "detect_low_light_sections",
                                                             "detect_music_beats",
                                                             "detect_nudity",
                                                             "detect_on_screen_text",
                                                             "detect_out_of_focus",
                                                             "detect_overexposed_sections",
                                                             "detect_repetition",
                                                             "detect_shaky_sections",
                                                             "detect_silence_sections",
                                                             "detect_speech_sections",
                                                             "detect_underexposed_sections",
                                                             "detect_violence",
                                                             "face_detect",
                                                             "face_track",
                                                             "object_detect",
                                                             "object_remove",
                                                             "object_track",
                                                             "mood_detect",
                                                             "sentiment_analyze",
                                                             "speaker_diarize",
                                                             "speech_to_text",
                                                             "scene_classify",
                                                             "auto_translate_caption"};

// None of these names is in kExecutorNames, so the stock test in queued_job_result takes nothing
// away from the executor path.
constexpr std::array<std::string_view, 8> kStockNames = {
    "search_stock_video", "search_stock_photo", "search_stock_audio", "search_templates",
    "download_media",     "fetch_media",        "insert_stock_media", "replace_stock_media"};

struct Capability {
  std::string_view name;
  std::string_view capability;
};
// A job without a row uses its own name as its capability. The rows for search_music and
// clone_voice repeat the strings that music_job and clone_voice_job pass directly, so change them
// together.
constexpr Capability kCapabilities[] = {{"generate_image", "t2i"},           {"generate_video", "t2v"},
                                        {"generate_audio", "tts"},           {"generate_tts", "tts"},
                                        {"add_text_to_speech", "tts"},       {"clone_voice", "tts"},
                                        {"generate_music", "text_to_music"}, {"search_music", "music_search"}};

// Used when no limit is given and also when the given one cannot be read as a count.
constexpr std::uint32_t kDefaultLimit = 5;

AgentDispatchResult queued_result(PlannedAction action, std::string message) {
  return outcome_to_dispatch_result(outcome::Queued{std::move(action), std::move(message)});
}

// Reads a limit leniently and never fails. The number 20 and the string "+20" both give 20, while
// -1, 2.5, true and "many" give 5. Zero is accepted and returned as zero.
std::uint32_t limit_of(const JsonValue& value) {
  // Unsigned values are tested first so that one above the signed 64-bit range is read without
  // wrapping, then clamped to 4294967295.
  if (value.is_number_unsigned()) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0) return kDefaultLimit;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    // std::from_chars does not accept a leading plus, so one is removed. A second plus then fails
    // the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    // The empty test is needed because all_of is true for an empty range. Text such as "+", "-3",
    // " 7" or "3x" ends here with the default.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return kDefaultLimit;
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // With digits assured, overflow is the failure left to catch. The string "4294967296" gives 5,
    // whereas the same value as a number is clamped to 4294967295.
    if (error != std::errc() || end != text.data() + text.size()) return kDefaultLimit;
    return n;
  }
  return kDefaultLimit;
}

AgentDispatchResult stock_job(std::string_view name, const ParamMap& params, const DispatchContext& context) {
  const std::string query = first_text_param(params, {"query", "prompt"}).value_or("stock");
  ParamMap stock = normalize_stock_search_params(name, params, query);
  if (name == "insert_stock_media" || name == "replace_stock_media") {
    auto target = resolve_target_element(params, context.selected_element_id);
    // An insert needs a target element or a mediaId, and with neither it returns before anything
    // is planned. A replace has no such check and is queued even without a target.
    if (name == "insert_stock_media" && !target && !read_text_param(params, "mediaId")) {
      return outcome_to_dispatch_result(missing_params("insert_stock_media requires mediaId"));
    }
    if (target) stock.insert_or_assign("elementId", JsonValue(std::move(*target)));
    planned::StockMediaJob job{std::string(name), std::move(stock)};
    // An insert becomes a planned outcome, while a replace is queued. The job has been built by
    // now and is moved into whichever result is returned.
    if (name == "insert_stock_media") return outcome_to_dispatch_result(planned_outcome(std::move(job)));
    return queued_result(std::move(job), std::string(name) + " queued for stock workflow");
  }
  return queued_result(planned::StockMediaJob{std::string(name), std::move(stock)},
                       std::string(name) + " queued (search: " + query + ")");
}

AgentDispatchResult music_job(const ParamMap& params) {
  const std::string query = first_text_param(params, {"query", "q"}).value_or("ambient");
  std::uint32_t limit = kDefaultLimit;
  // The key limit wins over count by being present, not by being valid: limit "abc" with count 10
  // gives 5.
  if (const JsonValue* value = find_param(params, "limit")) {
    limit = limit_of(*value);
  } else if (const JsonValue* count = find_param(params, "count")) {
    limit = limit_of(*count);
  }
  const auto mood = read_text_param(params, "mood");
  ParamMap job = params;
  job.insert_or_assign("query", JsonValue(query));
  // The normalised number replaces whatever the caller sent under limit, while a count entry stays
  // in the copied map as it was.
  job.insert_or_assign("limit", JsonValue(limit));
  std::string message = "search_music queued (search: " + query;
  if (mood) {
    job.insert_or_assign("mood", JsonValue(*mood));
    message += ", mood: " + *mood;
  }
  message += ")";
  return queued_result(with_client_capability("search_music", std::move(job), "music_search"), std::move(message));
}

// Consent is never presumed: only the JSON value true grants it.
AgentDispatchResult clone_voice_job(const ParamMap& params) {
  const auto sample = first_text_param(params, {"init_audio_url", "initAudioUrl", "sample_url", "sampleUrl"});
  const JsonValue* consent = find_param(params, "consent");
  ParamMap job = params;
  // The sample is stored under both snake_case keys, whichever spelling supplied it. Without a
  // sample neither key is added, and the job is still queued.
  if (sample) {
    job.insert_or_assign("init_audio_url", JsonValue(*sample));
    job.insert_or_assign("sample_url", JsonValue(*sample));
  }
  job.insert_or_assign("title", JsonValue(read_text_param(params, "title").value_or("Cloned Voice")));
  // The key is written in every case, replacing the caller's value. An absent consent, the string
  // "true" or the number 1 all become false. The null test has to come first because find_param
  // may return no value.
  job.insert_or_assign("consent", JsonValue(consent != nullptr && consent->is_boolean() && consent->get<bool>()));
  return queued_result(with_client_capability("clone_voice", std::move(job), "tts"),
                       "clone_voice queued for workflow executor");
}

}  // namespace

std::span<const std::string_view> workflow_executor_names() noexcept { return kExecutorNames; }

bool is_workflow_executor_name(std::string_view name) noexcept {
  return std::ranges::find(kExecutorNames, name) != kExecutorNames.end();
}

// For a name without a row the result is the argument itself, so it stays valid only as long as
// the caller's text does. with_client_capability copies it into a string.
std::string_view client_capability(std::string_view name) noexcept {
  for (const Capability& row : kCapabilities) {
    if (row.name == name) return row.capability;
  }
  return name;
}

// The map is taken by value, so callers can move one in or pass one to be copied. A
// clientCapability already in it is overwritten.
PlannedAction with_client_capability(std::string_view job_type, ParamMap params, std::string_view capability) {
  params.insert_or_assign("clientCapability", JsonValue(std::string(capability)));
  return planned::GenerativeJob{std::string(job_type), std::move(params)};
}

std::optional<AgentDispatchResult> queued_job_result(std::string_view name, const ParamMap& params,
                                                     const DispatchContext& context) {
  if (std::ranges::find(kStockNames, name) != kStockNames.end()) return stock_job(name, params, context);
  if (name == "search_music") return music_job(params);
  if (name == "clone_voice") return clone_voice_job(params);
  // The prefix admits names missing from the list: multimodal_x would be queued with multimodal_x
  // as its capability too.
  if (is_workflow_executor_name(name) || name.starts_with("multimodal_")) {
    return queued_result(with_client_capability(name, params, client_capability(name)),
                         std::string(name) + " queued for workflow executor");
  }
  // An empty result means the name is no queued job, which differs from a result that reports
  // missing parameters.
  return std::nullopt;
}

}  // namespace zelvane::agent_dispatch
