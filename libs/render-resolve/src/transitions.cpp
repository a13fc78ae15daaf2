/*
 * Decides which transition passes act on an element at a given time. Transitions are read from the
 * JSON document, while clip positions come from the typed project. An element's own transitions go
 * first; only when none of them yields a pass is a cross-dissolve tried against the clip before it
 * on the same track. active_element_transitions searches afresh on each call, whereas
 * SceneTransitions indexes both sources once and answers from the index. Both paths share chain_of
 * and dissolve_after, and their search orders must stay alike.
 */
#include "zelvane/render_resolve/transitions.h"

#include <algorithm>
#include <cmath>

#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/render_plan.h"
#include "zelvane/render_resolve/transition_catalogue.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::render_resolve {

namespace pm = project_model;
using timeline_engine::saturating_add;
using timeline_engine::saturating_sub;

namespace {

bool read_enabled(const JsonValue& v, bool& out) {
  // A null is refused here and so drops the whole entry, unlike a null duration or direction,
  // which selects a default.
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_duration(const JsonValue& v, double& out) {
  // Null stands for half a second. Any other value that json_number cannot read rejects the entry.
  if (v.is_null()) {
    out = 0.5;
    return true;
  }
  auto n = json_number(&v);
  if (!n) return false;
  out = *n;
  return true;
}

bool read_direction(const JsonValue& v, JsonTransitionDirection& out) {
  if (v.is_null()) {
    out = JsonTransitionDirection::In;
    return true;
  }
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  // An unknown string is read as In; only a value that is neither a string nor null rejects the
  // entry.
  out = s == "out"     ? JsonTransitionDirection::Out
        : s == "combo" ? JsonTransitionDirection::Combo
                       : JsonTransitionDirection::In;
  return true;
}

// Accepts an object with named fields or an array of one to four values in the order type,
// enabled, duration, direction. ["x", true, null, "out"] gives type x, 0.5 seconds and Out. Only
// the type is required, but an unreadable optional field discards the entire entry.
std::optional<JsonTransition> read_entry(const JsonValue& v) {
  JsonTransition t;
  if (v.is_object()) {
    auto type = v.find("type");
    if (type == v.end() || !type->is_string()) return std::nullopt;
    t.type = type->get<std::string>();
    if (auto e = v.find("enabled"); e != v.end() && !read_enabled(*e, t.enabled)) return std::nullopt;
    if (auto d = v.find("duration"); d != v.end() && !read_duration(*d, t.duration)) return std::nullopt;
    if (auto d = v.find("direction"); d != v.end() && !read_direction(*d, t.direction)) return std::nullopt;
    return t;
  }
  if (v.is_array() && !v.empty() && v.size() <= 4) {
    if (!v[0].is_string()) return std::nullopt;
    t.type = v[0].get<std::string>();
    if (v.size() > 1 && !read_enabled(v[1], t.enabled)) return std::nullopt;
    if (v.size() > 2 && !read_duration(v[2], t.duration)) return std::nullopt;
    if (v.size() > 3 && !read_direction(v[3], t.direction)) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

// No value means the element is not in this track and the search goes on. An empty list means it
// was found without transitions, which ends the search.
std::optional<std::vector<JsonTransition>> search_track(const JsonValue& track, std::string_view element_id) {
  if (!track.is_object()) return std::nullopt;
  auto elements = track.find("elements");
  if (elements == track.end() || !elements->is_array()) return std::nullopt;
  for (const auto& e : *elements) {
    if (!e.is_object()) continue;
    auto id = e.find("id");
    if (id == e.end() || !id->is_string() || id->get_ref<const std::string&>() != element_id) continue;
    auto list = e.find("transitions");
    if (list != e.end() && list->is_array()) return read_json_transitions(*list);
    return std::vector<JsonTransition>{};
  }
  return std::nullopt;
}

}  // namespace

std::vector<JsonTransition> read_json_transitions(const JsonValue& array) {
  std::vector<JsonTransition> out;
  if (!array.is_array()) return out;
  for (const auto& entry : array) {
    if (auto t = read_entry(entry)) out.push_back(std::move(*t));
  }
  return out;
}

// Looks through every scene of the document, each main track before its overlays. The first
// element with the id wins, even if its list is empty.
std::vector<JsonTransition> find_element_transitions(const JsonValue& document, std::string_view element_id) {
  if (!document.is_object()) return {};
  auto scenes = document.find("scenes");
  if (scenes == document.end() || !scenes->is_array()) return {};
  for (const auto& scene : *scenes) {
    if (!scene.is_object()) continue;
    auto tracks = scene.find("tracks");
    if (tracks == scene.end() || !tracks->is_object()) continue;
    if (auto main = tracks->find("main"); main != tracks->end()) {
      if (auto found = search_track(*main, element_id)) return std::move(*found);
    }
    if (auto overlay = tracks->find("overlay"); overlay != tracks->end() && overlay->is_array()) {
      for (const auto& t : *overlay) {
        if (auto found = search_track(t, element_id)) return std::move(*found);
      }
    }
  }
  return {};
}

render_passes::TransitionPass progress_pass(std::string_view id, double progress) {
  render_passes::TransitionPass pass;
  pass.shader = std::string(id);
  pass.uniforms.emplace("u_progress", static_cast<float>(progress));
  return pass;
}

namespace {

// A chain of one progress pass, moved in: a braced list would copy the pass.
render_passes::TransitionChain progress_chain(std::string_view id, double progress) {
  render_passes::TransitionChain chain;
  chain.push_back(progress_pass(id, progress));
  return chain;
}

// transition_chain_at for an enabled entry whose type names the canonical `id`.
std::optional<render_passes::TransitionChain> chain_of(std::string_view id, const JsonTransition& tr, Ticks local_time,
                                                       Ticks element_duration) {
  // Ticks become seconds here, a million to one, to match the unit of the entry's duration.
  const double D = static_cast<double>(element_duration) / 1'000'000.0;
  const double half = D * 0.5;
  // The window is the entry's duration, cut to half the element so that an in and an out window
  // cannot overlap. A 3 second transition on a 2 second element runs for 1 second. A NaN on one
  // side leaves the other to decide.
  double d;
  if (std::isnan(tr.duration)) {
    d = half;
  } else if (std::isnan(half)) {
    d = tr.duration;
  } else {
    d = std::min(tr.duration, half);
  }
  // Written as a negation so that NaN is refused along with zero and negative windows, before the
  // divisions below.
  if (!(d > 0.0)) return std::nullopt;
  const double s = static_cast<double>(local_time) / 1'000'000.0;
  // p_in rises from 0 at the element's start and p_out falls to 0 at its end. With D = 4, d = 1
  // and s = 3.25, p_in is clamped to 1 and p_out is 0.75.
  const double p_in = std::clamp(s / d, 0.0, 1.0);
  const double p_out = std::clamp((D - s) / d, 0.0, 1.0);
  // The in window is [0, d): its first instant answers progress 0 (element
  // absent) rather than nothing (element whole).
  const bool in_window = s >= 0.0 && s < d;
  double p = 0.0;
  switch (tr.direction) {
    case JsonTransitionDirection::In:
      if (in_window) return progress_chain(id, p_in);
      return std::nullopt;
    // Before its window opens p_out is 1, which the check after the switch turns into no pass.
    case JsonTransitionDirection::Out: p = p_out; break;
    case JsonTransitionDirection::Combo:
      if (in_window) return progress_chain(id, p_in);
      if (p_out > 0.0 && p_out < 1.0) {
        p = p_out;
      } else {
        // Outside both windows p becomes exactly 0 or 1, and either value means no pass below.
        p = p_in >= 1.0 && p_out >= 1.0 ? 1.0 : 0.0;
      }
      break;
  }
  // For Out and Combo the end points give no pass. Progress 0 is produced only by the in window,
  // which returns earlier.
  if (p <= 0.0 || p >= 1.0) return std::nullopt;
  return progress_chain(id, p);
}

}  // namespace

// A disabled entry or a type without a table row gives nothing. A window too short, or a time
// outside it, gives nothing as well.
std::optional<render_passes::TransitionChain> transition_chain_at(const JsonTransition& tr, Ticks local_time,
                                                                  Ticks element_duration) {
  if (!tr.enabled) return std::nullopt;
  const auto id = canonical_transition_name(tr.type);
  if (!id) return std::nullopt;
  return chain_of(*id, tr, local_time, element_duration);
}

namespace {

// The clip list of a track with borrowed ids: the dissolve search runs for every
// visible element of every frame, so it copies no strings.
struct ClipRef {
  std::string_view id;
  Ticks start;
  Ticks duration;
};

std::vector<ClipRef> clip_refs_by_start(std::span<const pm::TimelineElement> elements) {
  std::vector<ClipRef> clips;
  clips.reserve(elements.size());
  for (const auto& e : elements) {
    // Hidden clips and other element types are left out, so the clip before another in this list
    // is the nearest one that can be seen.
    if ((e.type != pm::ElementType::Video && e.type != pm::ElementType::Image) || e.hidden()) continue;
    clips.push_back({e.id(), e.start_time(), e.duration()});
  }
  std::stable_sort(clips.begin(), clips.end(), [](const ClipRef& a, const ClipRef& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.id < b.id;
  });
  return clips;
}

std::optional<std::size_t> index_of(const std::vector<ClipRef>& clips, std::string_view id) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

// Copies the ids, so unlike the internal list the result may outlive the elements.
std::vector<ClipSpan> visual_clips_by_start(std::span<const pm::TimelineElement> elements) {
  std::vector<ClipSpan> out;
  for (const auto& c : clip_refs_by_start(elements)) out.push_back({std::string(c.id), c.start, c.duration});
  return out;
}

// The index counts in the sorted, filtered order of visual_clips_by_start and not in the order of
// the elements passed in.
std::optional<std::size_t> find_visual_clip(std::span<const pm::TimelineElement> elements,
                                            std::string_view element_id) {
  return index_of(clip_refs_by_start(elements), element_id);
}

namespace {

// The dissolve of a clip that starts while the clip before it still runs.
std::vector<render_passes::TransitionChain> dissolve_after(Ticks prev_start, Ticks prev_duration, Ticks start,
                                                           Ticks duration, Ticks time) {
  const Ticks prev_end = saturating_add(prev_start, prev_duration);
  // Requires a real overlap and a time inside it. Clips that merely touch have start equal to
  // prev_end and get no dissolve.
  if (!(start < prev_end && start <= time && time < prev_end)) return {};
  const double overlap = static_cast<double>(saturating_sub(prev_end, start)) / 1'000'000.0;
  // Half the later clip's length caps the window, so a short clip laid over a long one still
  // becomes whole before it ends.
  const double window = std::min(overlap, static_cast<double>(duration) / 1'000'000.0 * 0.5);
  if (!(window > 0.0)) return {};
  const double p = std::clamp(static_cast<double>(saturating_sub(time, start)) / 1'000'000.0 / window, 0.0, 1.0);
  // time >= start, so p = 0 only at the later clip's first instant, which
  // answers progress 0 (clip absent) rather than nothing (clip whole).
  if (p >= 1.0) return {};
  std::vector<render_passes::TransitionChain> chains;
  chains.push_back(progress_chain("cross-dissolve", p));
  return chains;
}

std::vector<render_passes::TransitionChain> own_chains(const std::vector<JsonTransition>& own, Ticks local_time,
                                                       Ticks element_duration) {
  std::vector<render_passes::TransitionChain> chains;
  // Several entries can act at once; each gives its own chain, in document order.
  for (const auto& t : own) {
    if (auto chain = transition_chain_at(t, local_time, element_duration)) chains.push_back(std::move(*chain));
  }
  return chains;
}

const pm::Scene* find_scene(const pm::Project& project, std::string_view scene_id) {
  auto scene =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const pm::Scene& s) { return s.id == scene_id; });
  return scene == project.scenes.end() ? nullptr : &*scene;
}

}  // namespace

std::vector<render_passes::TransitionChain> auto_cross_dissolve(const pm::Project& project, std::string_view scene_id,
                                                                std::string_view element_id, Ticks time) {
  const pm::Scene* scene = find_scene(project, scene_id);
  if (scene == nullptr) return {};
  std::vector<ClipRef> clips = clip_refs_by_start(scene->tracks.main.elements);
  std::optional<std::size_t> i = index_of(clips, element_id);
  // Stops at the first track that holds the element as a visible clip. Testing i before moving on
  // keeps clips as the list that i indexes.
  for (auto t = scene->tracks.overlay.begin(); !i && t != scene->tracks.overlay.end(); ++t) {
    clips = clip_refs_by_start(t->elements);
    i = index_of(clips, element_id);
  }
  // The first clip of a track has nothing before it to dissolve from.
  if (!i || *i == 0) return {};
  const ClipRef& prev = clips[*i - 1];
  const ClipRef& cur = clips[*i];
  return dissolve_after(prev.start, prev.duration, cur.start, cur.duration, time);
}

// local_time counts from the element's start and drives its own transitions, while time is on the
// scale of the clips' start times and drives the dissolve. The dissolve is a fallback judged at
// each instant: an element with its own entries still gets it while none of them yields a pass.
std::vector<render_passes::TransitionChain> active_element_transitions(const pm::Project& project,
                                                                       const JsonValue& document,
                                                                       std::string_view scene_id,
                                                                       std::string_view element_id, Ticks local_time,
                                                                       Ticks element_duration, Ticks time) {
  std::vector<render_passes::TransitionChain> chains =
      own_chains(find_element_transitions(document, element_id), local_time, element_duration);
  if (!chains.empty()) return chains;
  return auto_cross_dissolve(project, scene_id, element_id, time);
}

// Does the searches of active_element_transitions in advance for one scene. The index copies what
// it needs, so later edits to the project or the document do not show in it.
SceneTransitions::SceneTransitions(const pm::Project& project, const JsonValue& document, std::string_view scene_id) {
  // The first element of an id wins, in the order of the searches it stands for:
  // the document's scenes, each main track then its overlay tracks.
  auto read_track = [&](const JsonValue& track) {
    if (!track.is_object()) return;
    auto elements = track.find("elements");
    if (elements == track.end() || !elements->is_array()) return;
    for (const auto& e : *elements) {
      if (!e.is_object()) continue;
      auto id = e.find("id");
      if (id == e.end() || !id->is_string()) continue;
      // The id is claimed before its list is looked at, so a first element without transitions
      // still shuts out later ones with the same id, as in search_track.
      auto [entry, added] = elements_.try_emplace(id->get_ref<const std::string&>());
      if (!added) continue;
      auto list = e.find("transitions");
      if (list == e.end() || !list->is_array()) continue;
      // Entries switched off or of an unknown type never act: only the others are kept.
      for (JsonTransition& t : read_json_transitions(*list)) {
        if (!t.enabled) continue;
        if (const auto canonical = canonical_transition_name(t.type)) {
          // The canonical id is kept beside the entry, so active() can call chain_of without
          // matching the type text again.
          entry->second.own.push_back({std::string(*canonical), std::move(t)});
        }
      }
    }
  };
  if (document.is_object()) {
    if (auto scenes = document.find("scenes"); scenes != document.end() && scenes->is_array()) {
      // Own transitions come from all the document's scenes; scene_id limits only the clips read
      // further down.
      for (const auto& scene : *scenes) {
        if (!scene.is_object()) continue;
        auto tracks = scene.find("tracks");
        if (tracks == scene.end() || !tracks->is_object()) continue;
        if (auto main = tracks->find("main"); main != tracks->end()) read_track(*main);
        if (auto overlay = tracks->find("overlay"); overlay != tracks->end() && overlay->is_array()) {
          for (const auto& t : *overlay) read_track(t);
        }
      }
    }
  }
  const pm::Scene* scene = find_scene(project, scene_id);
  // For an unknown scene the own transitions stay usable, but no dissolve can arise.
  if (scene == nullptr) return;
  // An id keeps the first track that holds it as a clip, and its first place there.
  auto read_clips = [&](const pm::Track& track) {
    const std::vector<ClipRef> clips = clip_refs_by_start(track.elements);
    for (std::size_t i = 0; i < clips.size(); ++i) {
      auto it = elements_.find(clips[i].id);
      // A clip that the document did not list still needs an entry, since it may dissolve from its
      // neighbour.
      if (it == elements_.end()) it = elements_.emplace(std::string(clips[i].id), Element{}).first;
      Element& entry = it->second;
      if (entry.clip) continue;
      entry.clip = Clip{clips[i].start, clips[i].duration};
      // Left empty for the first clip of a track, which active() takes as no dissolve.
      if (i > 0) entry.previous = Clip{clips[i - 1].start, clips[i - 1].duration};
    }
  };
  read_clips(scene->tracks.main);
  for (const auto& t : scene->tracks.overlay) read_clips(t);
}

std::vector<render_passes::TransitionChain> SceneTransitions::active(std::string_view element_id, Ticks local_time,
                                                                     Ticks element_duration, Ticks time) const {
  const auto it = elements_.find(element_id);
  if (it == elements_.end()) return {};
  const Element& e = it->second;
  std::vector<render_passes::TransitionChain> chains;
  for (const auto& [id, t] : e.own) {
    if (auto chain = chain_of(id, t, local_time, element_duration)) chains.push_back(std::move(*chain));
  }
  // Own chains win over the dissolve. If there are none and a clip or its predecessor is missing,
  // the list returned here is empty.
  if (!chains.empty() || !e.clip || !e.previous) return chains;
  return dissolve_after(e.previous->start, e.previous->duration, e.clip->start, e.clip->duration, time);
}

}  // namespace zelvane::render_resolve
