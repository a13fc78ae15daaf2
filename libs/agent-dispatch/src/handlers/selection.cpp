// The small families that act on the target element or refuse outright:
// composite blends, compound clips, AI restyling and video processing, catalogue
// effects; and the stock search parameters of the queued stock jobs.
#include <algorithm>
#include <array>

#include "zelvane/agent_dispatch/effect_catalog.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using project_model::JsonValue;

// Fixed names are matched first; the rest lose the ten characters of "composite_" and swap
// underscores for dashes, so "composite_soft_light" becomes "soft-light". A name outside the fixed
// list must carry that prefix: substr cuts by length without checking the text, and throws on a
// name shorter than ten characters.
std::string blend_word(std::string_view name) {
  if (name == "face_blur") return "face-blur";
  if (name == "center_on_screen") return "center";
  // These three need their own cases, since the general rule would keep the tail and give
  // "screen-blend" rather than "screen".
  if (name == "composite_screen_blend") return "screen";
  if (name == "composite_overlay_blend") return "overlay";
  if (name == "composite_multiply_blend") return "multiply";
  std::string word(name.substr(std::string_view("composite_").size()));
  std::ranges::replace(word, '_', '-');
  return word;
}

}  // namespace

// An empty result means the name is not in this family, while a missing target is already an
// answer and comes back as an outcome. The name test also upholds what blend_word needs, so it has
// to run before the call.
std::optional<DispatchOutcome> handle_composite_blend_action(std::string_view name, const DispatchContext& context,
                                                             const ParamMap& params) {
  if (name != "face_blur" && name != "center_on_screen" && !name.starts_with("composite_")) return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  // The derived values go in a map of their own, so the caller's params reach the planner
  // unchanged beside them. It holds both the blend word and the full action name.
  ParamMap normalised;
  normalised.emplace("blend", JsonValue(blend_word(name)));
  normalised.emplace("composite", JsonValue(std::string(name)));
  return plan_element_compositing(name, std::move(*element), params, normalised);
}

// The three names share one plan, a DuplicateElement of the target, and the plan does not record
// which name was used.
std::optional<DispatchOutcome> handle_compound_clip_action(std::string_view name, const DispatchContext& context,
                                                           const ParamMap& params) {
  if (name != "nest_clip" && name != "merge_clips" && name != "append_clip") return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  return planned_outcome(planned::DuplicateElement{std::move(*element)});
}

// Refusal depends on the name alone: no context is read, so the answer is the same whether or not
// an element is selected. The two groups differ only in the path named in the message.
std::optional<DispatchOutcome> refuse_ai_style_action(std::string_view name) {
  if (name == "enhance_quality" || name == "ai_green_screen" || name == "remove_background") {
    return unsupported(std::string(name) +
                       " requires the workflow PHASE2 handler; Rust VideoRepair is unread by applyPlannedAction");
  }
  if (name == "ai_portrait" || name == "auto_styles") {
    return unsupported(std::string(name) +
                       " requires the web color-grade path; Rust VideoRepair is unread by applyPlannedAction");
  }
  return std::nullopt;
}

std::optional<DispatchOutcome> refuse_process_video_action(std::string_view name) {
  if (name != "denoise_video" && name != "stabilize_video" && name != "deflicker_video") return std::nullopt;
  return unsupported(std::string(name) +
                     " requires the workflow PHASE2 / desktop ProcessVideo apply path; Rust "
                     "ProcessVideo is unread by applyPlannedAction");
}

// The catalogue lookup comes before the target check, so a name without a catalogue id yields an
// empty result and not a complaint about the selection. The target is only tested for presence;
// even with one, a known effect ends in a refusal that quotes its name and id.
std::optional<DispatchOutcome> handle_effect_on_selection(std::string_view name, const DispatchContext& context,
                                                          const ParamMap& params) {
  const auto id = resolve_effect_catalog_id(name);
  if (!id) return std::nullopt;
  if (!resolve_target_element(params, context.selected_element_id)) return no_element_selected();
  std::string message(name);
  message += " (";
  message += *id;
  message += ") requires a Vantor catalog GPU compositor; dispatch does not stamp unread catalog meta";
  return unsupported(std::move(message));
}

// Works on a copy and only fills gaps. Names outside the stock and media group get their params
// back as they came.
ParamMap normalize_stock_search_params(std::string_view name, const ParamMap& params, std::string_view fallback_query) {
  ParamMap out = params;
  if (name.starts_with("search_stock_") || name == "fetch_media" || name == "download_media" ||
      name == "search_templates") {
    // try_emplace leaves an existing key alone, so a query from the caller wins over the fallback,
    // even when its value is null or empty.
    out.try_emplace("query", JsonValue(std::string(fallback_query)));
    // Only the photo and audio searches have their own media type. The other names, fetch_media
    // and search_templates among them, default to "video".
    const std::string_view media = name == "search_stock_photo"   ? "photo"
                                   : name == "search_stock_audio" ? "audio"
                                                                  : "video";
    out.try_emplace("mediaType", JsonValue(std::string(media)));
  }
  return out;
}

}  // namespace zelvane::agent_dispatch
