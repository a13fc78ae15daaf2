#include "zelvane/agent_dispatch/agent_dispatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zelvane/agent_dispatch/chapter_label.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/agent_dispatch/queued_jobs.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using project_model::JsonValue;

struct Alias {
  std::string_view alias;
  std::string_view canonical;
};

// No canonical name is itself an alias, so one lookup settles a name.
constexpr Alias kAliases[] = {
    {"equalize_audio", "apply_audio_eq"},     {"compress_audio", "apply_audio_compressor"},
    {"deess_audio", "apply_audio_deesser"},   {"denoise_audio", "apply_audio_noise_reduction"},
    {"reduce_reverb", "apply_audio_reverb"},  {"duck_audio", "apply_audio_compressor"},
    {"razor_at_playhead", "split_clip"},      {"razor_tool", "split_clip"},
    {"add_keyframe", "apply_keyframe"},       {"enable_chroma", "apply_chroma_key"},
    {"import_media", "insert_clip"},          {"insert_text", "add_text"},
    {"isolate_vocals", "isolate_voice"},      {"isolate_vocal", "isolate_voice"},
    {"vocal_isolate", "isolate_voice"},       {"vocal_isolation", "isolate_voice"},
    {"separate_audio", "separate_stems"},     {"stem_split", "separate_stems"},
    {"voice_changer", "apply_voice_changer"}, {"change_voice", "apply_voice_changer"},
};

constexpr std::string_view kCoreActions[] = {
    "trim_clip",     "split_clip",   "delete_element", "duplicate_element", "reverse_clip", "change_speed",
    "set_volume",    "fade_in",      "fade_out",       "detach_audio",      "freeze_frame", "select_element",
    "undo",          "redo",         "move_element",   "loop_clip",         "seek_to",      "play_pause",
    "stop_playback", "skip_forward", "skip_backward",  "jump_to_start",     "jump_to_end",  "next_frame",
    "prev_frame",    "add_marker",   "add_chapter",    "set_master_volume", "mute_clip"};
static_assert(std::size(kCoreActions) == 29);

template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

constexpr std::string_view kAudioJobs[] = {"set_stem_mix", "separate_stems", "isolate_voice", "apply_voice_changer"};

constexpr std::string_view kReviewNames[] = {"reject_edit", "approve_edit", "merge_multi_cam", "resolve_comment",
                                             "reply_to_comment"};
constexpr std::string_view kReviewPrefixes[] = {"multi_cam", "sync_", "review_", "share_", "lock_for_", "unlock_for_"};

bool is_review_action(std::string_view name) {
  if (is_one_of(name, kReviewNames)) return true;
  for (std::string_view prefix : kReviewPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return name.ends_with("_review") || name.find("_review_") != std::string_view::npos;
}

constexpr std::string_view kCompositingNames[] = {
    "set_crop",     "set_scale",      "set_shear",        "set_origin",        "set_opacity",
    "set_z_index",  "set_rotation",   "set_position",     "set_in_point",      "set_out_point",
    "set_duration", "set_blend_mode", "set_anchor_point", "set_flip_vertical", "set_flip_horizontal"};

std::string fill(std::string_view name, std::string_view tail) { return std::string(name) + std::string(tail); }

AgentDispatchResult refuse(std::string message) { return outcome_to_dispatch_result(unsupported(std::move(message))); }

// Typed timeline markers: the label parameters of each, then its default label.
std::optional<std::string> typed_marker_label(std::string_view name, const ParamMap& params) {
  auto label = [&](std::initializer_list<std::string_view> keys, std::string fallback) {
    return first_text_param(params, keys).value_or(std::move(fallback));
  };
  if (name == "add_chapter_marker") return label({"title", "label"}, default_chapter_label());
  if (name == "add_color_marker") return label({"color", "label"}, default_color_marker_label());
  if (name == "add_review_marker") return label({"note", "label"}, default_review_marker_label());
  if (name == "add_comment_marker") return label({"comment", "text", "label"}, default_comment_marker_label());
  if (name == "add_approval_marker") return label({"status", "label"}, default_approval_marker_label());
  if (name == "add_todo_marker") return label({"task", "label"}, "TODO");
  return std::nullopt;
}

DispatchOutcome project_setting(std::string_view name, const ParamMap& params, std::string_view key, JsonValue value) {
  ParamMap extra;
  extra.emplace(std::string(key), std::move(value));
  return plan_untargeted_compositing(name, params, extra);
}

// Project-level settings planned as untargeted compositing; nothing for other names.
std::optional<DispatchOutcome> project_setting_action(std::string_view name, const ParamMap& params) {
  if (name == "set_resolution") {
    auto resolution = read_text_param(params, "resolution");
    if (!resolution) return missing_params("set_resolution requires resolution");
    return project_setting(name, params, "resolution", std::move(*resolution));
  }
  if (name == "set_aspect_ratio") {
    auto ratio = read_text_param(params, "aspectRatio");
    if (!ratio) return missing_params("set_aspect_ratio requires aspectRatio");
    return project_setting(name, params, "aspectRatio", std::move(*ratio));
  }
  if (name == "set_frame_rate") {
    const double fps = read_number_value(find_param(params, "fps")).value_or(30.0);
    return project_setting(name, params, "fps", std::isfinite(fps) ? JsonValue(fps) : JsonValue());
  }
  if (name == "set_canvas_color") {
    return project_setting(name, params, "color", read_text_param(params, "color").value_or(default_canvas_color()));
  }
  return std::nullopt;
}

// The chain of families in its fixed order. The three refusal families read
// the name alone.
using NameOnlyFamily = std::optional<DispatchOutcome> (*)(std::string_view name);

struct ChainRow {
  std::string_view family;
  HandlerFamily handler = nullptr;
  NameOnlyFamily name_only = nullptr;

  constexpr ChainRow(std::string_view f, HandlerFamily h) : family(f), handler(h) {}
  constexpr ChainRow(std::string_view f, NameOnlyFamily h) : family(f), name_only(h) {}

  [[nodiscard]] std::optional<DispatchOutcome> offer(std::string_view name, const DispatchContext& context,
                                                     const ParamMap& params) const {
    return handler != nullptr ? handler(name, context, params) : name_only(name);
  }
};

constexpr ChainRow kChain[] = {
    {"composite blend", &handle_composite_blend_action},
    {"project files", &refuse_project_setting_action},
    {"export", &handle_export_action},
    {"navigation", &handle_navigation_marker_action},
    {"compound clip", &handle_compound_clip_action},
    {"video processing", &refuse_process_video_action},
    {"AI style", &refuse_ai_style_action},
    {"keyframe", &handle_keyframe_action},
    {"clip edit", &handle_clip_edit_action},
    {"text", &handle_text_action},
    {"basic edit", &handle_basic_edit_action},
    {"colour", &handle_color_action},
    {"audio effect", &handle_audio_effect_action},
    {"transition", &handle_transition_on_selection},
    {"effect catalogue", &handle_effect_on_selection},
    {"filter", &handle_filter_action},
    {"audio mix", &handle_audio_mix_action},
    {"generative", &handle_generative_routing_action},
};
static_assert(std::size(kChain) == 18);

}  // namespace

std::string default_review_marker_label() { return "review marker"; }
std::string default_color_marker_label() { return "color marker"; }
std::string default_comment_marker_label() { return "comment marker"; }
std::string default_approval_marker_label() { return "approval marker"; }
std::string default_canvas_color() { return "#000000"; }

std::string_view canonical_action_name(std::string_view name) noexcept {
  for (const Alias& row : kAliases) {
    if (row.alias == name) return row.canonical;
  }
  return name;
}

bool is_core_action(std::string_view name) noexcept { return is_one_of(name, kCoreActions); }

namespace {

struct Routed {
  std::string_view step;  // the dispatcher's own step or the chain family that answered
  AgentDispatchResult result;
};

Routed route(std::string_view action_name, const ParamMap& params, const DispatchContext& context) {
  const std::string_view name = canonical_action_name(action_name);

  if (is_one_of(name, kAudioJobs)) {
    return {"audio job", refuse(fill(name,
                                     " requires the web/PHASE2 audio-ml path; Rust LocalAudioJob is unread by "
                                     "applyPlannedAction"))};
  }
  if (auto job = queued_job_result(name, params, context)) return {"queued job", std::move(*job)};
  if (auto label = typed_marker_label(name, params)) {
    return {"typed marker", outcome_to_dispatch_result(read_marker_fields(context.playhead_ticks, params, *label))};
  }
  if (is_review_action(name)) {
    return {"multicam and review", refuse(fill(name,
                                               " requires the web multicam/review path; Rust AsyncStub "
                                               "quorvalMeta is unread by applyPlannedAction"))};
  }
  if (name.starts_with("set_")) {
    if (auto setting = project_setting_action(name, params)) {
      return {"project setting", outcome_to_dispatch_result(std::move(*setting))};
    }
    if (is_one_of(name, kCompositingNames)) {
      // The compositing family answers every one of its names.
      if (auto outcome = handle_compositing_action(name, context, params)) {
        return {"compositing", outcome_to_dispatch_result(std::move(*outcome))};
      }
    }
  }
  for (const ChainRow& row : kChain) {
    if (auto outcome = row.offer(name, context, params)) {
      return {row.family, outcome_to_dispatch_result(std::move(*outcome))};
    }
  }
  if (is_core_action(name)) {
    return {"unrouted core action", refuse(fill("Action type ", name) + " is registered but not yet routed in Rust")};
  }
  return {"unknown", refuse(fill("Unknown action type: ", action_name))};
}

}  // namespace

AgentDispatchResult dispatch_agent_action(std::string_view action_name, ParamMap params,
                                          const DispatchContext& context) {
  return route(action_name, params, context).result;
}

std::string_view answering_step(std::string_view action_name, const ParamMap& params, const DispatchContext& context) {
  return route(action_name, params, context).step;
}

}  // namespace zelvane::agent_dispatch
