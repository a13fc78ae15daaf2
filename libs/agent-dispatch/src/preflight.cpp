/*
 * Stops timeline actions while the timeline has no clips. An empty optional means the action may
 * go ahead; a filled one holds the message to show.
 */
#include "zelvane/agent_dispatch/preflight.h"

#include <algorithm>
#include <array>

namespace zelvane::agent_dispatch {
namespace {

constexpr std::array<std::string_view, 26> kTimelineActions{
    "trim_clip",    "split_clip",           "delete_element",          "duplicate_element", "reverse_clip",
    "freeze_frame", "smart_autocut",        "remove_silence",          "auto_caption",      "add_caption",
    "analyze_clip", "find_clip_by_content", "remove_content_segments", "ai_clipper",        "auto_beat_sync",
    "auto_cut",     "apply_filter",         "apply_transition",        "change_speed",      "fade_in",
    "fade_out",     "set_volume",           "enable_chroma",           "auto_reframe",      "replace_media",
    "ffmpeg"};

}  // namespace

std::span<const std::string_view> timeline_required_actions() noexcept { return kTimelineActions; }

std::optional<std::string> preflight_action(const EditorReadiness& readiness, std::string_view action_type) {
  if (readiness.timeline_clip_count != 0) return std::nullopt;
  // An unlisted name passes even on an empty timeline. Matching is exact and case-sensitive.
  if (std::find(kTimelineActions.begin(), kTimelineActions.end(), action_type) == kTimelineActions.end()) {
    return std::nullopt;
  }
  // The escapes are typographic quotes and a dash. For trim_clip the text reads: Can’t run
  // “trim_clip” — add a clip to the timeline first.
  std::string message = "Can\u2019t run \u201C";
  message += action_type;
  message += "\u201D \u2014 add a clip to the timeline first.";
  return message;
}

}  // namespace zelvane::agent_dispatch
