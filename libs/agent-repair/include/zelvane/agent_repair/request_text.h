#pragma once
// Helpers that read things out of a chat request: timecodes, topics, texts to
// show, clip ids, stock queries, media ids, and the request context's members.
// They return text as written in the request and never fail: when nothing is
// found they return their stated fallback. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/agent_repair/agent_repair.h"

namespace zelvane::agent_repair {

// --- the request context

// The member when the context is an object and the member a string.
[[nodiscard]] std::optional<std::string> context_string_field(const JsonValue* context, std::string_view key);
// "selectedElement" (a string, or the "id" string of that object), else the
// "id" string of the first item of "assets", else "clip-1".
[[nodiscard]] std::string default_target_element_id(const JsonValue* context);

// Too short (under 4 bytes trimmed), a bare make-a-video phrase, or "i want to
// make a …" in fewer than 7 words.
[[nodiscard]] bool is_vague_topic(std::string_view text);

struct VideoStylePreset {
  std::string_view video_type;    // "short_form", "promo", …, "general"
  std::string_view aspect_ratio;  // "16:9" or "9:16"
  std::string_view style;         // the pacing word
  std::uint64_t duration = 60;    // seconds
};
// The context's "videoType" picks its row exactly (any other string gives
// "general"); otherwise the first row whose keyword the lowered message holds.
[[nodiscard]] VideoStylePreset resolve_video_style(std::string_view message, const JsonValue* context);
// "pixabay", else "unsplash", else "pexels", by the words of the message.
[[nodiscard]] std::string stock_provider_for_request(std::string_view message);

// A generate_video step labelled "Generate {type} video" with prompt,
// videoType, aspectRatio, duration (integer), style and, when given, script.
[[nodiscard]] WorkflowStep build_generate_video_step(std::string id, std::string_view prompt,
                                                     std::optional<std::string_view> script,
                                                     const VideoStylePreset& preset,
                                                     std::optional<std::vector<std::string>> depends_on);
// A JSON integer (unsigned when not negative, as parsed values are) and a
// JSON float (null when not finite).
[[nodiscard]] JsonValue integer_parameter(std::int64_t value);
[[nodiscard]] JsonValue float_parameter(double value);

// --- step helpers and captures

// A step with no dependsOn.
[[nodiscard]] WorkflowStep new_workflow_step(std::string type, JsonValue parameters, std::string label, std::string id);
[[nodiscard]] WorkflowStep with_depends_on(WorkflowStep step, std::vector<std::string> ids);
// Decimal text ("2.5") as a double; absent when it does not parse.
[[nodiscard]] std::optional<double> capture_decimal(std::string_view text);
// Optional sign and ASCII digits as a signed 64-bit integer; absent when it
// does not parse or does not fit.
[[nodiscard]] std::optional<std::int64_t> capture_integer(std::string_view text);

// --- extractors

// The first "\b(\d{1,2}:\d{2}(?::\d{2})?)\b" as written, else "0:05".
[[nodiscard]] std::string extract_timecode(std::string_view text);
// "generated-" / "pexels-" + slug + "-1": lower-cased, runs of non-word
// characters as one "-", "-" stripped at the ends, at most 24 characters;
// an empty slug gives "video" / "stock".
[[nodiscard]] std::string generated_media_id(std::string_view topic);
[[nodiscard]] std::string stock_media_id(std::string_view topic);
// Quoted text of 8 or more characters, else the first topic phrase that is
// not vague, else a copy of the default.
[[nodiscard]] std::string extract_topic(std::string_view text, std::string_view fallback);
// As extract_topic with the stock brief's phrases; the empty text when none.
[[nodiscard]] std::string extract_brief_topic(std::string_view text);
[[nodiscard]] std::string extract_stock_query(std::string_view text, std::string_view fallback);
// The words after "saying": a double-quoted phrase as written, else up to
// " at", " from" or the end, trimmed; none without "saying".
[[nodiscard]] std::optional<std::string> extract_saying_text(std::string_view text);
[[nodiscard]] std::string extract_vision_query(std::string_view text);
// Every "clip-…" reference as written, in order; else the context's default
// target element alone. Never empty.
[[nodiscard]] std::vector<std::string> extract_clip_ids(std::string_view text, const JsonValue* context);
[[nodiscard]] std::string resolve_element_id(std::string_view text, const JsonValue* context);

// --- script and reference image

// A script the user pasted (fenced block, quoted or labelled "script:") or
// passed in the context ("script", "providedScript", "userScript",
// "scriptText"), trimmed; none otherwise.
[[nodiscard]] std::optional<std::string> detect_provided_script(std::string_view text, const JsonValue* context);
[[nodiscard]] bool needs_reference_image(std::string_view text, const JsonValue* context);

}  // namespace zelvane::agent_repair
