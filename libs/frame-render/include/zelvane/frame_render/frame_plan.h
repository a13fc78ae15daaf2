#pragma once
// What every frame of one scene of one project revision shares: the scene's
// RenderPlan, the element each entry draws, an ElementEvaluator per element
// that can be drawn (each entry's and each element of the scene's overlay and
// main tracks, the track matte sources) and the scene's SceneTransitions.
// Built once per revision and walked at instant after instant (frame_walk.h):
// a frame walked through it is the frame the lookups by name would give for
// the project it was built from.
//
// Borrows: it points into the project and the document it was built from, so
// it must not outlive them, and they must not change while it is used (the
// preview keeps the shared snapshots beside it; an export run holds its
// project for the run). Const use is safe from several threads.

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/records.h"
#include "zelvane/render_resolve/element_evaluator.h"
#include "zelvane/render_resolve/render_plan.h"
#include "zelvane/render_resolve/transitions.h"

namespace zelvane::frame_render {

struct FramePlan {
  const project_model::Project* project = nullptr;
  const project_model::JsonValue* document = nullptr;  // the project as sent (mediaAssets, transitions)
  std::string scene_id;
  const project_model::Scene* scene = nullptr;  // the first scene with the id
  render_resolve::RenderPlan plan;
  // Parallel to plan.layers: the element an entry draws, as find_plan_element
  // finds it; null for backgrounds and entries whose element is missing.
  std::vector<const project_model::TimelineElement*> elements;
  render_resolve::SceneTransitions transitions;
  std::unordered_map<const project_model::TimelineElement*, render_resolve::ElementEvaluator> evaluators;

  // The evaluator of an element the plan was built with (an entry's, or one of
  // the scene's overlay and main tracks); any other is a broken invariant.
  [[nodiscard]] const render_resolve::ElementEvaluator& evaluator(const project_model::TimelineElement& element) const;
};

// Fails only as resolve_frame_layers does ("scene not found: ID").
[[nodiscard]] std::expected<FramePlan, std::string> build_frame_plan(const project_model::Project& project,
                                                                     const project_model::JsonValue& document,
                                                                     std::string_view scene_id);

}  // namespace zelvane::frame_render
