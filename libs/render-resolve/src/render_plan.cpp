/*
 * Flattens one scene into an ordered list of layers plus the total duration, background and canvas
 * size. The background entries come first, then the main track, then the overlay tracks from last
 * to first, with each track's elements in start order. Elements that serve only as the source of a
 * hiding matte are left out. The plan covers the whole scene and not one instant;
 * plan_layer_active then tells whether a layer runs at a given tick.
 */
#include "zelvane/render_resolve/render_plan.h"

#include <algorithm>
#include <limits>

#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::render_resolve {

namespace pm = project_model;
using pm::ElementType;
using pm::TrackType;
using timeline_engine::saturating_add;

bool plan_layer_active(const PlanLayer& layer, Ticks t) noexcept {
  return std::visit(
      [t](const auto& l) {
        // Layers with a start time run over a half-open span: start 100 and duration 50 cover
        // ticks 100 to 149, so back-to-back clips never share a tick. The saturating sum keeps a
        // huge duration from wrapping to an end before the start.
        if constexpr (requires { l.start_time; }) {
          return l.start_time <= t && t < saturating_add(l.start_time, l.duration);
        } else {
          return true;
        }
      },
      layer);
}

namespace {

// Points into the element, so the result must not outlive it. Null means the type carries no matte
// at all, while a pointer to an empty optional means that none is set.
const std::optional<pm::TrackMatteConfig>* matte_of(const pm::TimelineElement& e) {
  if (auto* v = e.get_if<pm::VisualElement>()) return &v->matte;
  if (auto* g = e.get_if<pm::GraphicElement>()) return &g->matte;
  return nullptr;
}

std::optional<PlanLayer> layer_for(const pm::TimelineElement& e) {
  const std::string& id = e.id();
  switch (e.type) {
    case ElementType::Video:
    case ElementType::Image: return plan_layer::Media{id, e.start_time(), e.duration(), e.type == ElementType::Image};
    case ElementType::Text: return plan_layer::Text{id, e.start_time(), e.duration()};
    case ElementType::Sticker: {
      // The element's type and the alternative held in its body must agree, since std::get throws
      // on a mismatch. The same holds for the graphic and effect cases.
      const auto& s = std::get<pm::StickerElement>(e.body);
      return plan_layer::Sticker{s.intrinsic_width, s.intrinsic_height, id, s.sticker_id, e.start_time(), e.duration()};
    }
    case ElementType::Graphic:
      return plan_layer::Graphic{id, std::get<pm::GraphicElement>(e.body).definition_id, e.start_time(), e.duration()};
    case ElementType::Effect:
      return plan_layer::Effect{id, std::get<pm::EffectElement>(e.body).effect_type, e.start_time(), e.duration()};
    case ElementType::HtmlCss: return plan_layer::HtmlCss{id, e.start_time(), e.duration()};
    case ElementType::Audio: break;
  }
  return std::nullopt;
}

void extend_duration(Ticks& duration, const pm::Track& track) {
  for (const auto& e : track.elements) duration = std::max(duration, saturating_add(e.start_time(), e.duration()));
}

}  // namespace

// The pointers borrow from the scene, which must outlive them unchanged. Overlay tracks come first
// and the main track last; hidden tracks are included and audio tracks are not.
TrackRefs scene_track_refs(const pm::Scene& scene) {
  TrackRefs refs;
  refs.reserve(scene.tracks.overlay.size() + 1);
  for (const auto& t : scene.tracks.overlay) refs.push_back(&t);
  refs.push_back(&scene.tracks.main);
  return refs;
}

ElementRefs track_elements(const pm::TrackMatteConfig& matte, std::span<const pm::Track* const> tracks) {
  // A source element id takes precedence over a source track id. If that element is missing, or is
  // audio or an effect, the answer is empty and the track id is not tried.
  if (matte.source_element_id) {
    for (const pm::Track* t : tracks) {
      for (const auto& e : t->elements) {
        if (e.id() != *matte.source_element_id) continue;
        if (e.type == ElementType::Audio || e.type == ElementType::Effect) return {};
        return {&e};
      }
    }
    return {};
  }
  if (matte.source_track_id) {
    for (const pm::Track* t : tracks) {
      if (t->id != *matte.source_track_id) continue;
      if (t->type == TrackType::Audio) return {};
      // Effects are dropped one by one, while hidden elements stay in: a matte source need not be
      // visible itself.
      ElementRefs out;
      for (const auto& e : t->elements) {
        if (e.type != ElementType::Effect) out.push_back(&e);
      }
      return out;
    }
  }
  return {};
}

ElementRefs visible_track_elements(const pm::Track& track) {
  if (track.type == TrackType::Audio) return {};
  ElementRefs out;
  out.reserve(track.elements.size());
  for (const auto& e : track.elements) {
    if (!e.hidden()) out.push_back(&e);
  }
  // Equal start times are settled by id, so the order does not depend on how the track stores its
  // elements.
  std::stable_sort(out.begin(), out.end(), [](const pm::TimelineElement* a, const pm::TimelineElement* b) {
    if (a->start_time() != b->start_time()) return a->start_time() < b->start_time();
    return a->id() < b->id();
  });
  return out;
}

std::unordered_set<std::string> matte_hidden_element_ids(std::span<const pm::Track* const> visible_tracks,
                                                         std::span<const pm::Track* const> tracks) {
  std::unordered_set<std::string> ids;
  for (const pm::Track* t : visible_tracks) {
    for (const auto& e : t->elements) {
      const auto* matte = matte_of(e);
      if (matte == nullptr || !matte->has_value() || !(*matte)->hide_source.value_or(false)) continue;
      // Sources are looked up in the wider track list, so a matte on a visible track can name an
      // element of a hidden one.
      for (const auto* source : track_elements(**matte, tracks)) ids.insert(source->id());
    }
  }
  return ids;
}

std::expected<RenderPlan, std::string> resolve_frame_layers(const pm::Project& project, std::string_view scene_id) {
  auto scene_it =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const pm::Scene& s) { return s.id == scene_id; });
  if (scene_it == project.scenes.end()) return std::unexpected("scene not found: " + std::string(scene_id));
  const pm::Scene& scene = *scene_it;
  const pm::SceneTracks& tracks = scene.tracks;

  RenderPlan plan;
  const pm::Background& bg = project.settings.background;
  // A plain colour gives one layer, or none when it is "transparent". Other background kinds give
  // a blur fill for each visible image or video on the main track that has a media id.
  if (const auto* color = std::get_if<pm::Background::Color>(&bg.value)) {
    if (color->color != "transparent") plan.layers.push_back(plan_layer::ColorBackground{color->color});
  } else if (!tracks.main.hidden) {
    for (const auto* e : visible_track_elements(tracks.main)) {
      if (e->type != ElementType::Video && e->type != ElementType::Image) continue;
      const auto& v = std::get<pm::VisualElement>(e->body);
      if (!v.media_id) continue;
      plan.layers.push_back(plan_layer::BlurFill{*v.media_id, v.start_time, v.duration, e->type == ElementType::Image});
    }
  }

  TrackRefs order;
  for (const auto& t : tracks.overlay) {
    if (!t.hidden) order.push_back(&t);
  }
  if (!tracks.main.hidden) order.push_back(&tracks.main);
  // Collected as overlays then main, the list is turned round so that main comes first and the
  // first overlay last.
  std::reverse(order.begin(), order.end());

  const TrackRefs all = scene_track_refs(scene);
  const auto hidden_by_matte = matte_hidden_element_ids(order, all);
  for (const pm::Track* t : order) {
    for (const auto* e : visible_track_elements(*t)) {
      if (hidden_by_matte.contains(e->id())) continue;
      if (auto layer = layer_for(*e)) plan.layers.push_back(std::move(*layer));
    }
  }

  // The duration never falls below the metadata value or zero, and hidden tracks and elements
  // count too. With 500 in the metadata and a last element ending at 800, the result is 800.
  Ticks duration = std::max<Ticks>(0, project.metadata.duration);
  extend_duration(duration, tracks.main);
  for (const auto& t : tracks.overlay) extend_duration(duration, t);
  for (const auto& t : tracks.audio) extend_duration(duration, t);
  if (tracks.graphic) {
    for (const auto& t : *tracks.graphic) extend_duration(duration, t);
  }
  if (tracks.effect) {
    for (const auto& t : *tracks.effect) extend_duration(duration, t);
  }
  plan.duration = duration;
  plan.background = bg;
  plan.canvas = project.settings.canvas_size;
  return plan;
}

}  // namespace zelvane::render_resolve
