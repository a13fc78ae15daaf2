#pragma once
// Shared fixtures of the dispatcher tests: the context that the dispatch
// command builds, a full context with a timeline inventory, and answers as the
// command writes them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "zelvane/agent_dispatch/agent_dispatch.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch::testing {

inline ParamMap params_of(std::string_view json) {
  ParamMap map;
  auto value = project_model::parse_json_text(json);
  EXPECT_TRUE(value.has_value() && value->is_object()) << json;
  if (value && value->is_object()) {
    for (auto& [key, item] : value->items()) map.emplace(key, item);
  }
  return map;
}

// What the dispatch command builds: the playhead and the selections only.
inline DispatchContext command_context(Ticks playhead = 0, std::optional<std::string> element = std::nullopt,
                                       std::optional<std::string> track = std::nullopt) {
  DispatchContext context;
  context.playhead_ticks = playhead;
  context.selected_element_id = std::move(element);
  context.selected_track_id = std::move(track);
  return context;
}

// A caller with the whole timeline at hand: two tracks, three mapped elements
// (the selected one mapped to another track than the selected track), one
// timing, a timeline end and 24 fps.
inline DispatchContext full_context() {
  DispatchContext context;
  context.playhead_ticks = 4'000'000;
  context.selected_element_id = "sel";
  context.selected_track_id = "track-sel";
  context.timeline_end_ticks = 60'000'000;
  context.track_ids = {"track-a", "track-b"};
  context.element_tracks = {{"e1", "track-a"}, {"e2", "track-b"}, {"sel", "track-map"}};
  context.element_timings = {{"e1", ElementTiming{1'000'000, 2'000'000}}};
  context.fps = 24.0;
  return context;
}

inline std::string answer(std::string_view name, std::string_view params, const DispatchContext& context) {
  std::string out;
  write_dispatch_result(dispatch_agent_action(name, params_of(params), context), out);
  return out;
}

inline constexpr std::string_view kNoElement =
    R"({"ok":false,"code":"missing_selection","message":"No element selected"})";

struct Case {
  std::string_view name;
  std::string_view params;
  std::string_view want;  // the whole answer
};

inline void expect_answers(const DispatchContext& context, std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.params));
    EXPECT_EQ(answer(c.name, c.params, context), c.want);
  }
}

}  // namespace zelvane::agent_dispatch::testing
