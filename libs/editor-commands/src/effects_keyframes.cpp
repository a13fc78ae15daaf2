/*
 * Adds and removes effects and scalar keyframes on a single timeline element. Each command first
 * finds the element read-only and reports errors from there, and only then changes it through
 * edit_target, so a rejected request leaves the lanes alone. Effect lists and animations are
 * optional containers: they are created on first use and dropped again when their last entry goes.
 * On success each command selects the element it worked on.
 */
#include "zelvane/editor_commands/effects_keyframes.h"

#include <algorithm>
#include <utility>

#include "zelvane/project_model/json_value.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;
using project_model::EffectInstance;
using project_model::ScalarAnimationKey;

namespace {

// The effects list of the kinds that take effects (video, image, text), else null.
template <class Element>
auto effects_of(Element& e) -> decltype(&std::declval<Element&>().template get_if<VisualElement>()->effects) {
  if (auto* v = e.template get_if<VisualElement>()) return &v->effects;
  if (auto* t = e.template get_if<project_model::TextElement>()) return &t->effects;
  return nullptr;
}

std::string no_effects(const std::string& id) { return "element " + id + " does not support effects"; }

}  // namespace

// The new effect is enabled and goes to the end of the element's list.
CommandResult execute_apply_effect(SceneTracks& lanes, const project_model::ApplyEffectParams& p, te::IdSource& ids) {
  const TimelineElement* target = find_target_element(lanes, p.track_id, p.element_id);
  if (!target) return std::unexpected(element_not_found(p.element_id, p.track_id));
  // Null here means the element kind has no effects field at all; a supported element without
  // effects yet gives a pointer to an unset optional.
  if (!effects_of(*target)) return std::unexpected(no_effects(p.element_id));
  EffectInstance fx;
  fx.id = ids.new_id();
  fx.type = p.effect_type;
  for (const auto& [key, value] : p.params) fx.params[key] = value;
  fx.enabled = true;
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    auto* list = effects_of(e);
    if (!list) return;
    // The first effect on an element has to create the list before anything can be appended.
    if (!*list) *list = std::vector<EffectInstance>{};
    (*list)->push_back(fx);
  });
  return select_element(p.track_id, p.element_id);
}

CommandResult execute_remove_effect(SceneTracks& lanes, const project_model::RemoveEffectParams& p) {
  const TimelineElement* target = find_target_element(lanes, p.track_id, p.element_id);
  if (!target) return std::unexpected(element_not_found(p.element_id, p.track_id));
  const auto* list = effects_of(*target);
  if (!list) return std::unexpected(no_effects(p.element_id));
  // Covers an unset list as well, so removing from an element without effects reports the effect
  // as not found.
  const bool has =
      *list && std::any_of((*list)->begin(), (*list)->end(), [&](const auto& fx) { return fx.id == p.effect_id; });
  if (!has) return std::unexpected("effect not found: " + p.effect_id);
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    auto* l = effects_of(e);
    if (!l || !*l) return;
    std::erase_if(**l, [&](const auto& fx) { return fx.id == p.effect_id; });
    // An empty list is turned back into an unset one, the same form an element has before its
    // first effect.
    if ((*l)->empty()) l->reset();
  });
  return select_element(p.track_id, p.element_id);
}

// Updates a matching key or adds a new one. With a keyframe_id the match is by id, without one it
// is by time.
CommandResult execute_add_keyframe(SceneTracks& lanes, const project_model::AddKeyframeParams& p, te::IdSource& ids) {
  if (!find_target_element(lanes, p.track_id, p.element_id)) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    // Keeps the key inside the element: with duration 100, a time of 150 becomes 100 and -5
    // becomes 0. The inner max keeps the upper bound from falling below 0, for which std::clamp is
    // undefined.
    const Ticks time = std::clamp<Ticks>(p.time, 0, std::max<Ticks>(e.duration(), 0));
    auto& animations = e.animations();
    if (!animations) animations.emplace();
    // Indexing creates an empty channel if the property has none yet.
    auto& keys = (*animations)[p.property_path].keys;
    ScalarAnimationKey* existing = nullptr;
    for (auto& k : keys) {
      // The clamped time is compared, so with duration 100 and no id, requests at 150 and then 200
      // both land on 100 and the second overwrites the first one's value.
      const bool match = p.keyframe_id ? k.id == *p.keyframe_id : k.time == time;
      if (match) {
        existing = &k;
        break;
      }
    }
    if (existing) {
      if (p.keyframe_id) existing->time = time;
      existing->value = p.value;
      return;
    }
    ScalarAnimationKey key;
    // An id that matched no key is not an error; it becomes the id of the new key.
    key.id = p.keyframe_id ? *p.keyframe_id : ids.new_id();
    key.time = time;
    key.value = p.value;
    key.segment_to_next = "linear";
    key.tangent_mode = "flat";
    keys.push_back(std::move(key));
    // Being stable, the sort places the new key after older keys with the same time.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  });
  return select_element(p.track_id, p.element_id);
}

CommandResult execute_remove_keyframe(SceneTracks& lanes, const project_model::RemoveKeyframeParams& p) {
  const TimelineElement* target = find_target_element(lanes, p.track_id, p.element_id);
  if (!target) return std::unexpected(element_not_found(p.element_id, p.track_id));
  // Stays false if the element has no animations, the property has no channel or the channel lacks
  // the id, so all three give the same error.
  bool has = false;
  if (const auto& anims = target->animations()) {
    if (const auto it = anims->find(p.property_path); it != anims->end()) {
      has = std::any_of(it->second.keys.begin(), it->second.keys.end(),
                        [&](const auto& k) { return k.id == p.keyframe_id; });
    }
  }
  if (!has) return std::unexpected("keyframe not found: " + p.keyframe_id);
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    auto& anims = e.animations();
    if (!anims) return;
    const auto it = anims->find(p.property_path);
    if (it == anims->end()) return;
    std::erase_if(it->second.keys, [&](const auto& k) { return k.id == p.keyframe_id; });
    // Cleans up from the inside out: an empty channel is erased, then a map with no channels left
    // is reset. The iterator is not used after the erase.
    if (it->second.keys.empty()) anims->erase(it);
    if (anims->empty()) anims.reset();
  });
  return select_element(p.track_id, p.element_id);
}

}  // namespace zelvane::editor_commands
