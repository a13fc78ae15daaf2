/*
 * Resolves one scene of a project into a plan that can be drawn at many times. Each resolved layer
 * is paired by index with the project element it comes from, and elements get an evaluator built
 * once and keyed by address, which drawing code fetches through the plan. The plan points into the
 * project and the document, so both must outlive it and the project's elements must not move in
 * memory.
 */
#include "zelvane/frame_render/frame_plan.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "zelvane/base/check.h"
#include "zelvane/frame_render/frame_walk.h"

namespace zelvane::frame_render {
namespace {

namespace pl = render_resolve::plan_layer;
namespace pm = project_model;

// The element kind an entry is drawn from; none for the backgrounds.
std::optional<pm::ElementType> entry_kind(const render_resolve::PlanLayer& entry) {
  return std::visit(
      [](const auto& e) -> std::optional<pm::ElementType> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pl::Media>) return pm::ElementType::Video;  // matches images too
        if constexpr (std::is_same_v<E, pl::Text>) return pm::ElementType::Text;
        if constexpr (std::is_same_v<E, pl::Sticker>) return pm::ElementType::Sticker;
        if constexpr (std::is_same_v<E, pl::Graphic>) return pm::ElementType::Graphic;
        if constexpr (std::is_same_v<E, pl::Effect>) return pm::ElementType::Effect;
        if constexpr (std::is_same_v<E, pl::HtmlCss>) return pm::ElementType::HtmlCss;
        return std::nullopt;
      },
      entry);
}

// Null exactly for entries without an element_id member. build_frame_plan dereferences the result
// only after entry_kind has named a kind.
const std::string* entry_element_id(const render_resolve::PlanLayer& entry) {
  return std::visit(
      [](const auto& e) -> const std::string* {
        if constexpr (requires { e.element_id; }) {
          return &e.element_id;
        } else {
          return nullptr;
        }
      },
      entry);
}

render_resolve::ElementEvaluator evaluator_of(const pm::TimelineElement& element) {
  return std::visit(
      [](const auto& body) {
        const auto* animations = body.animations ? &*body.animations : nullptr;
        // A body type without an effects member gets a null effects pointer, as does a body whose
        // effects are unset.
        if constexpr (requires { body.effects; }) {
          return render_resolve::ElementEvaluator(body.params, animations, body.effects ? &*body.effects : nullptr);
        } else {
          return render_resolve::ElementEvaluator(body.params, animations, nullptr);
        }
      },
      element.body);
}

}  // namespace

const render_resolve::ElementEvaluator& FramePlan::evaluator(const pm::TimelineElement& element) const {
  const auto it = evaluators.find(&element);
  // The lookup goes by address, so a copy of an element is not found and trips the check.
  ZELVANE_CHECK(it != evaluators.end());
  return it->second;
}

std::expected<FramePlan, std::string> build_frame_plan(const pm::Project& project, const pm::JsonValue& document,
                                                       std::string_view scene_id) {
  auto resolved = render_resolve::resolve_frame_layers(project, scene_id);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  FramePlan out;
  out.project = &project;
  out.document = &document;
  out.scene_id.assign(scene_id);
  out.plan = std::move(*resolved);
  const auto scene =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const pm::Scene& s) { return s.id == scene_id; });
  out.scene = scene == project.scenes.end() ? nullptr : &*scene;
  out.transitions = render_resolve::SceneTransitions(project, document, scene_id);

  const auto add = [&](const pm::TimelineElement& element) {
    // An element is often both behind a layer and on a track of the scene; testing first avoids
    // building its evaluator twice.
    if (!out.evaluators.contains(&element)) out.evaluators.emplace(&element, evaluator_of(element));
  };
  out.elements.reserve(out.plan.layers.size());
  for (const auto& entry : out.plan.layers) {
    const pm::TimelineElement* element = nullptr;
    if (const auto kind = entry_kind(entry)) element = find_plan_element(project, *entry_element_id(entry), *kind);
    // The search runs over all scenes, so the element may lie outside out.scene and be missed by
    // the track loop below.
    if (element != nullptr) add(*element);
    // Null is pushed too, for backgrounds and for elements not found, so that elements[i] belongs
    // to layers[i] throughout.
    out.elements.push_back(element);
  }
  if (out.scene != nullptr) {
    // Covers the track elements that no layer was resolved for.
    for (const pm::Track* track : render_resolve::scene_track_refs(*out.scene)) {
      for (const auto& element : track->elements) add(element);
    }
  }
  return out;
}

}  // namespace zelvane::frame_render
