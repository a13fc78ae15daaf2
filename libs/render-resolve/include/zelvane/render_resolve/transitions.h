#pragma once
// Which transitions act on an element at an instant. The answer is a list of
// one-pass chains with the single uniform "u_progress": 0 shows the scene below
// (the element absent), 1 the element fully present. Two sources:
//   - the element's own "transitions" entries, read leniently from the project
//     document: "in" rises 0 -> 1 over the first d seconds, "out" falls 1 -> 0
//     over the last d seconds, "combo" does both; d = min(duration, half the
//     element);
//   - when none of those acts, an automatic "cross-dissolve" for a video or image
//     clip that starts while the previous visible video or image clip of its
//     track still runs: the later clip fades in over their overlap (at most half
//     its own length).
// A window starts with progress 0 at its first instant (so the element is absent
// there, not shown whole for one frame); progress 1 and instants outside the
// window answer nothing. Pure; no caching; safe from any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

enum class JsonTransitionDirection { In, Out, Combo };

struct JsonTransition {
  std::string type;
  bool enabled = true;
  double duration = 0.5;                                            // seconds; also when null
  JsonTransitionDirection direction = JsonTransitionDirection::In;  // "out" / "combo" exactly; else in
};

struct ClipSpan {
  std::string id;
  Ticks start = 0;
  Ticks duration = 0;
};

// What active_element_transitions reads of one scene, gathered once per project
// revision so that a frame asks nothing of the document: every element's own
// entries (as find_element_transitions finds them) and, for each visible video
// or image clip of the scene's main and overlay tracks, the clip before it on
// its track. A value: it owns its ids and borrows nothing.
class SceneTransitions {
 public:
  SceneTransitions() = default;
  SceneTransitions(const project_model::Project& project, const JsonValue& document, std::string_view scene_id);

  // The same answer as active_element_transitions with the project, document and
  // scene this was built from.
  [[nodiscard]] std::vector<render_passes::TransitionChain> active(std::string_view element_id, Ticks local_time,
                                                                   Ticks element_duration, Ticks time) const;

  struct Clip {
    Ticks start = 0;
    Ticks duration = 0;
  };
  struct Own {
    std::string id;  // the canonical id
    JsonTransition transition;
  };
  struct Element {
    std::vector<Own> own;          // enabled entries of a known type
    std::optional<Clip> clip;      // the element as a clip of its track, when it is one
    std::optional<Clip> previous;  // the clip before it on that track
  };

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Element, Hash, std::equal_to<>> elements_;
};

[[nodiscard]] std::vector<render_passes::TransitionChain> active_element_transitions(
    const project_model::Project& project, const JsonValue& document, std::string_view scene_id,
    std::string_view element_id, Ticks local_time, Ticks element_duration, Ticks time);

// The element's entries, found by id in the main track and then the overlay
// tracks of every scene of the document, in order; empty when absent.
[[nodiscard]] std::vector<JsonTransition> find_element_transitions(const JsonValue& document,
                                                                   std::string_view element_id);

// Entries that read (object, or an array of one to four values in the order
// type, enabled, duration, direction); the others are skipped.
[[nodiscard]] std::vector<JsonTransition> read_json_transitions(const JsonValue& array);

[[nodiscard]] std::optional<render_passes::TransitionChain> transition_chain_at(const JsonTransition& transition,
                                                                                Ticks local_time,
                                                                                Ticks element_duration);

[[nodiscard]] std::vector<render_passes::TransitionChain> auto_cross_dissolve(const project_model::Project& project,
                                                                              std::string_view scene_id,
                                                                              std::string_view element_id, Ticks time);

// Visible video and image elements by start, equal starts by id in byte order.
[[nodiscard]] std::vector<ClipSpan> visual_clips_by_start(std::span<const project_model::TimelineElement> elements);
[[nodiscard]] std::optional<std::size_t> find_visual_clip(std::span<const project_model::TimelineElement> elements,
                                                          std::string_view element_id);

[[nodiscard]] render_passes::TransitionPass progress_pass(std::string_view id, double progress);

}  // namespace zelvane::render_resolve
