// The preflight rule alone (the shell's command is tested through the router).
#include <gtest/gtest.h>

#include "zelvane/agent_dispatch/preflight.h"

namespace zelvane::agent_dispatch {
namespace {

TEST(Preflight, OnlyTheClipCountStopsATimelineAction) {
  EditorReadiness empty;
  empty.asset_count = 3;
  empty.has_selection = true;
  EXPECT_EQ(
      preflight_action(empty, "trim_clip"),
      std::optional<std::string>("Can\u2019t run \u201Ctrim_clip\u201D \u2014 add a clip to the timeline first."));
  EXPECT_EQ(preflight_action(empty, "enable_chroma").has_value(), true);
  // Raw names: no alias table, no case folding, no trimming.
  for (std::string_view name : {"apply_chroma_key", "add_text", "Trim_clip", "trim_clip ", "razor_tool"}) {
    EXPECT_EQ(preflight_action(empty, name), std::nullopt) << name;
  }
  EditorReadiness one_clip;
  one_clip.timeline_clip_count = 1;
  EXPECT_EQ(preflight_action(one_clip, "trim_clip"), std::nullopt);
  EXPECT_EQ(timeline_required_actions().size(), 26u);
}

}  // namespace
}  // namespace zelvane::agent_dispatch
