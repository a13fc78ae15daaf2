/*
 * Makes in-memory projects for tests without reading any JSON. Each element builder fills one body
 * type and pairs it with the matching ElementType tag, and fields it does not set keep the model's
 * defaults. The elements then go into a track, the tracks into SceneTracks, and those into a
 * project with a single scene. Arguments are taken by value and moved along, so the finished
 * project owns its strings and elements.
 */
#pragma once
// Small builders of typed project records for the resolver's tests.

#include <string>
#include <utility>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve::testing {

namespace pm = project_model;

// Images and videos share the VisualElement body, and `image` changes nothing but the tag. Leaving
// `media` out gives the id "media"; pass std::nullopt for an element with no source.
inline pm::TimelineElement visual(std::string id, Ticks start, Ticks duration, bool image = false,
                                  std::optional<std::string> media = std::string("media")) {
  pm::VisualElement v;
  v.id = std::move(id);
  v.start_time = start;
  v.duration = duration;
  v.media_id = std::move(media);
  return pm::TimelineElement{image ? pm::ElementType::Image : pm::ElementType::Video, std::move(v)};
}

inline pm::TimelineElement text(std::string id, Ticks start, Ticks duration) {
  pm::TextElement t;
  t.id = std::move(id);
  t.start_time = start;
  t.duration = duration;
  return pm::TimelineElement{pm::ElementType::Text, std::move(t)};
}

inline pm::TimelineElement audio(std::string id, Ticks start, Ticks duration) {
  pm::AudioElement a;
  a.id = std::move(id);
  a.start_time = start;
  a.duration = duration;
  return pm::TimelineElement{pm::ElementType::Audio, std::move(a)};
}

inline pm::TimelineElement sticker(std::string id, Ticks start, Ticks duration, std::string sticker_id) {
  pm::StickerElement s;
  s.id = std::move(id);
  s.start_time = start;
  s.duration = duration;
  s.sticker_id = std::move(sticker_id);
  // The height stays unset, so a test can tell a size that is carried over from one that is
  // absent.
  s.intrinsic_width = 64;
  return pm::TimelineElement{pm::ElementType::Sticker, std::move(s)};
}

inline pm::TimelineElement graphic(std::string id, Ticks start, Ticks duration, std::string def) {
  pm::GraphicElement g;
  g.id = std::move(id);
  g.start_time = start;
  g.duration = duration;
  g.definition_id = std::move(def);
  return pm::TimelineElement{pm::ElementType::Graphic, std::move(g)};
}

inline pm::TimelineElement effect(std::string id, Ticks start, Ticks duration, std::string type) {
  pm::EffectElement e;
  e.id = std::move(id);
  e.start_time = start;
  e.duration = duration;
  e.effect_type = std::move(type);
  return pm::TimelineElement{pm::ElementType::Effect, std::move(e)};
}

inline pm::TimelineElement htmlcss(std::string id, Ticks start, Ticks duration) {
  pm::HtmlCssElement h;
  h.id = std::move(id);
  h.start_time = start;
  h.duration = duration;
  return pm::TimelineElement{pm::ElementType::HtmlCss, std::move(h)};
}

// Works on its own copy and returns it, so it can wrap a builder call inside a track list. The
// generic lambda compiles only while every body type has a `hidden` member.
inline pm::TimelineElement hidden(pm::TimelineElement e) {
  std::visit([](auto& b) { b.hidden = true; }, e.body);
  return e;
}

inline pm::Track track(std::string id, std::vector<pm::TimelineElement> elements,
                       pm::TrackType type = pm::TrackType::Video, bool is_hidden = false) {
  pm::Track t;
  t.type = type;
  t.id = std::move(id);
  t.elements = std::move(elements);
  t.hidden = is_hidden;
  return t;
}

// The scene id is "s1", which tests must pass to the resolver. The background is a plain colour
// here; a test that needs blur overwrites it afterwards.
inline pm::Project project_with(pm::SceneTracks tracks, std::string background = "#000000") {
  pm::Project p;
  pm::Scene s;
  s.id = "s1";
  s.tracks = std::move(tracks);
  p.scenes.push_back(std::move(s));
  p.settings.background.value = pm::Background::Color{std::move(background)};
  p.settings.canvas_size = {1920, 1080};
  return p;
}

}  // namespace zelvane::render_resolve::testing
