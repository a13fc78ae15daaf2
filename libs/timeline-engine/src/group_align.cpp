/*
 * Aligns, groups and ungroups listed elements by editing a copy of the scene, so the input tracks
 * stay as they were and an error return leaves nothing half done. Each operation first looks up
 * its elements in the input with find_element_by_ref and only then edits the copy through
 * for_each_referenced. The lookup stops at the first match, while an edit reaches every element
 * that carries both ids of the ref. A group has no record of its own: it exists only as an equal
 * id string in its members' params.
 */
#include "zelvane/timeline_engine/group_align.h"

#include <cmath>
#include <limits>

#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::timeline_engine {

using project_model::ElementRef;

namespace {

using project_model::JsonValue;

enum class Axis { X, Y, Start };
enum class Pick { Smallest, Largest, Mean };

// For Axis::Start the pick is not consulted; align_elements takes the earliest start in that case.
struct Alignment {
  Axis axis;
  Pick pick;
};

// Case, outer white space and the choice of "_" or "-" do not matter: " Vertical_Center " becomes
// "vertical-center" and gives the mean on Y. Plain "center" is horizontal, while "middle" is the
// vertical counterpart.
std::optional<Alignment> parse_alignment(std::string_view text) {
  std::string word(base::trim_white_space(text));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  // The top is the smallest y, so positions are taken to grow downwards.
  if (word == "top") return Alignment{Axis::Y, Pick::Smallest};
  if (word == "bottom") return Alignment{Axis::Y, Pick::Largest};
  if (word == "middle" || word == "vcenter" || word == "vertical-center") {
    return Alignment{Axis::Y, Pick::Mean};
  }
  if (word == "left") return Alignment{Axis::X, Pick::Smallest};
  if (word == "right") return Alignment{Axis::X, Pick::Largest};
  if (word == "center" || word == "hcenter" || word == "horizontal-center") {
    return Alignment{Axis::X, Pick::Mean};
  }
  if (word == "start" || word == "timeline-start") return Alignment{Axis::Start, Pick::Smallest};
  return std::nullopt;
}

// Applies `edit` to every element with the ref's element id in every track
// with the ref's track id.
template <class Fn>
void for_each_referenced(SceneTracks& lanes, const ElementRef& ref, Fn&& edit) {
  for_each_track_lookup_order(lanes, [&](Track& t) {
    if (t.id != ref.track_id) return;
    // `edit` runs while the element list is being walked, so it may change an element's fields but
    // must not insert or remove elements.
    for (auto& e : t.elements) {
      if (e.id() == ref.element_id) edit(e);
    }
  });
}

}  // namespace

// A missing key, a value that is not a number and a non-finite number all read as 0. An element
// without a position therefore still counts in an alignment: 100 and a missing value have the mean
// 50.
double read_param_number(const project_model::ParamMap& params, std::string_view key) {
  const auto it = params.find(std::string(key));
  if (it == params.end()) return 0.0;
  const JsonValue& v = it->second.get();
  if (!v.is_number()) return 0.0;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : 0.0;
}

// Only the position params are compared and written, so "right" gives every listed element the
// largest x without looking at widths.
std::expected<SceneTracks, std::string> align_elements(const SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                                       std::string_view alignment) {
  // The code below relies on at least one element: front() needs it, and the mean divides by the
  // count.
  if (refs.empty()) return std::unexpected(std::string("no elements to align"));
  // These pointers lead into the input, not into the copy, so the targets are computed from values
  // that no edit has touched.
  std::vector<const TimelineElement*> found;
  found.reserve(refs.size());
  for (const auto& ref : refs) {
    const TimelineElement* e = find_element_by_ref(tracks, ref.track_id, ref.element_id);
    if (e == nullptr) return std::unexpected("element not found: " + ref.element_id);
    found.push_back(e);
  }
  // The word is parsed after the refs, so a missing element is reported ahead of an unsupported
  // alignment.
  const auto how = parse_alignment(alignment);
  if (!how) return std::unexpected("unsupported alignment: " + std::string(alignment));

  SceneTracks out = tracks;
  if (how->axis == Axis::Start) {
    Ticks target = found.front()->start_time();
    for (const auto* e : found) target = std::min(target, e->start_time());
    // found[i] belongs to refs[i] because both were filled in step. Starts of 3000, 1000 and 2000
    // all become 1000, and the ref already there is skipped.
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (found[i]->start_time() == target) continue;
      for_each_referenced(out, refs[i], [&](TimelineElement& e) { e.start_time() = target; });
    }
    return out;
  }

  const std::string_view key = how->axis == Axis::X ? kPositionXKey : kPositionYKey;
  double target = 0.0;
  if (how->pick == Pick::Smallest) {
    // Starting from infinity lets the first value win whatever its sign; starting from 0 would
    // hide positions that are all positive.
    target = std::numeric_limits<double>::infinity();
    for (const auto* e : found) target = std::min(target, read_param_number(e->params(), key));
  } else if (how->pick == Pick::Largest) {
    target = -std::numeric_limits<double>::infinity();
    for (const auto* e : found) target = std::max(target, read_param_number(e->params(), key));
  } else {
    for (const auto* e : found) target += read_param_number(e->params(), key);
    target /= static_cast<double>(found.size());
  }
  // Only the mean can end up non-finite, when the sum of very large positions overflows. JSON has
  // no number for that, so null is written, which read_param_number reads back as 0.
  const JsonValue written = std::isfinite(target) ? JsonValue(target) : JsonValue(nullptr);
  for (const auto& ref : refs) {
    // operator[] creates the param where it was absent, so each edited element ends up with an
    // explicit position.
    for_each_referenced(out, ref, [&](TimelineElement& e) { e.params()[std::string(key)] = written; });
  }
  return out;
}

std::optional<std::string> read_group_id(const TimelineElement& element) {
  const auto it = element.params().find(std::string(kGroupIdKey));
  if (it == element.params().end() || !it->second->is_string()) return std::nullopt;
  return it->second->get<std::string>();
}

// No id erases the key instead of storing an empty value, so read_group_id finds nothing
// afterwards.
void write_group_id(TimelineElement& element, const std::optional<std::string>& group_id) {
  if (group_id) {
    element.params()[std::string(kGroupIdKey)] = JsonValue(*group_id);
  } else {
    element.params().erase(std::string(kGroupIdKey));
  }
}

// Elements that already have a group are moved to the new one, and their former partners keep the
// old id. If A, B and C share a group and A is grouped with D, then B and C stay together.
std::expected<GroupResult, std::string> group_elements(const SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                                       IdSource& ids) {
  if (refs.empty()) return std::unexpected(std::string("no elements to group"));
  for (const auto& ref : refs) {
    if (find_element_by_ref(tracks, ref.track_id, ref.element_id) == nullptr) {
      return std::unexpected("element not found: " + ref.element_id + " on " + ref.track_id);
    }
  }
  // The id is drawn only after every ref was found, so a failed call takes nothing from the
  // source.
  GroupResult result{tracks, ids.new_id(), refs};
  const std::optional<std::string> id = result.group_id;
  for (const auto& ref : refs) {
    for_each_referenced(result.tracks, ref, [&](TimelineElement& e) { write_group_id(e, id); });
  }
  return result;
}

// One member is enough to dissolve the whole group. Without a track id, the first track in lookup
// order that holds the element is used.
std::expected<UngroupResult, std::string> ungroup_elements(const SceneTracks& tracks, std::string_view element_id,
                                                           const std::optional<std::string>& track_id) {
  std::string owner;
  if (track_id) {
    owner = *track_id;
  } else {
    bool found = false;
    for_each_track_lookup_order(tracks, [&](const Track& t) {
      // The walk cannot be broken off from inside the callback, so later tracks return at once and
      // cannot replace the owner.
      if (found) return;
      for (const auto& e : t.elements) {
        if (e.id() == element_id) {
          owner = t.id;
          found = true;
          return;
        }
      }
    });
    if (!found) return std::unexpected("element not found: " + std::string(element_id));
  }
  const TimelineElement* element = find_element_by_ref(tracks, owner, element_id);
  if (element == nullptr) return std::unexpected("element not found: " + std::string(element_id));

  const auto group = read_group_id(*element);
  // An ungrouped element is not an error: the tracks come back unchanged with that element as the
  // only member.
  if (!group) return UngroupResult{tracks, {ElementRef{owner, std::string(element_id)}}};

  UngroupResult result{tracks, {}};
  // Members are collected from every lane of the input before any id is cleared. Elements without
  // a group read as nullopt and never equal `group`, which holds a value here.
  for_each_track_lookup_order(tracks, [&](const Track& t) {
    for (const auto& e : t.elements) {
      if (read_group_id(e) == group) result.members.push_back(ElementRef{t.id, e.id()});
    }
  });
  for (const auto& m : result.members) {
    for_each_referenced(result.tracks, m, [](TimelineElement& e) { write_group_id(e, std::nullopt); });
  }
  return result;
}

}  // namespace zelvane::timeline_engine
