#pragma once
// The assistant's preflight rule: an action that works on timeline clips needs
// at least one clip on the timeline. The shell's "editor_preflight_before_execute"
// reads the readiness and asks preflight_action. Plain data and one pure
// function; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::agent_dispatch {

// The counts the interface sends before it runs an assistant action.
struct EditorReadiness {
  std::uint32_t asset_count = 0;
  std::uint32_t audio_asset_count = 0;
  std::uint32_t video_asset_count = 0;
  std::uint32_t timeline_clip_count = 0;
  bool has_selection = false;
  std::optional<std::string> selected_element_id;
};

// The 26 actions that need a clip on the timeline, in table order.
[[nodiscard]] std::span<const std::string_view> timeline_required_actions() noexcept;

// "Can’t run “ACTION” — add a clip to the timeline first." when `action_type`
// is one of them (exact, case-sensitive, no trimming and no alias table) and the
// timeline has no clip; else none. Only timeline_clip_count decides.
[[nodiscard]] std::optional<std::string> preflight_action(const EditorReadiness& readiness,
                                                          std::string_view action_type);

}  // namespace zelvane::agent_dispatch
