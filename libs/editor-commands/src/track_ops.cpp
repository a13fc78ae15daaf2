/*
 * Edits whole tracks and the elements on them: inserting tracks, and deleting, duplicating and
 * moving elements. Elements are addressed by track id together with element id, so equal element
 * ids on different tracks stay distinct. Duplicating puts the copies on new tracks, while moving
 * builds its result in a copy of the scene and commits it at the end.
 */
#include "zelvane/editor_commands/track_ops.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "zelvane/timeline_engine/scene_lanes.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;

Track new_track(std::string id, TrackType kind) {
  Track t;
  t.type = kind;
  t.id = std::move(id);
  t.name = std::string(track_type_word(kind));
  return t;
}

// The index counts through overlay, main and audio as one stack. With two overlay tracks, main is
// 2 and the first audio track is 3, so an audio track at index 4 goes to audio position 1. Indexes
// outside the track's own section are pulled to its nearest end.
void insert_track(SceneTracks& lanes, std::size_t stacking_index, Track track) {
  if (track.type == TrackType::Audio) {
    const std::size_t first_audio = lanes.overlay.size() + 1;
    std::size_t at = stacking_index < first_audio ? 0 : stacking_index - first_audio;
    at = std::min(at, lanes.audio.size());
    lanes.audio.insert(lanes.audio.begin() + static_cast<std::ptrdiff_t>(at), std::move(track));
    return;
  }
  const std::size_t at = std::min(stacking_index, lanes.overlay.size());
  lanes.overlay.insert(lanes.overlay.begin() + static_cast<std::ptrdiff_t>(at), std::move(track));
}

// Gives the one track type an element type may live on; insertion and moves both test against it.
TrackType insert_track_type(ElementType type) {
  switch (type) {
    case ElementType::Video:
    case ElementType::Image: return TrackType::Video;
    case ElementType::Audio: return TrackType::Audio;
    case ElementType::Text:
    case ElementType::Sticker:
    case ElementType::HtmlCss: return TrackType::Text;
    case ElementType::Graphic: return TrackType::Graphic;
    case ElementType::Effect: return TrackType::Effect;
  }
  return TrackType::Video;
}

// References that match nothing are ignored, and the result carries an empty selection either way.
CommandResult execute_delete_elements(SceneTracks& lanes, const project_model::DeleteElementsParams& p) {
  te::for_each_track_rebuild_order(lanes, [&](Track& t) {
    std::erase_if(t.elements, [&](const TimelineElement& e) {
      return std::any_of(p.elements.begin(), p.elements.end(),
                         [&](const ElementRef& r) { return r.track_id == t.id && r.element_id == e.id(); });
    });
  });
  return select_elements({});
}

CommandResult execute_duplicate_elements(SceneTracks& lanes, const project_model::DuplicateElementsParams& p,
                                         te::IdSource& ids) {
  // The ids are listed up front because the loop inserts tracks into lanes, which would disturb a
  // direct walk and would also visit the new tracks.
  std::vector<std::string> track_ids;
  for (const auto& t : lanes.overlay) track_ids.push_back(t.id);
  track_ids.push_back(lanes.main.id);
  for (const auto& t : lanes.audio) track_ids.push_back(t.id);

  std::vector<ElementRef> created;
  for (const auto& track_id : track_ids) {
    std::unordered_set<std::string> wanted;
    for (const auto& r : p.elements) {
      if (r.track_id == track_id) wanted.insert(r.element_id);
    }
    if (wanted.empty()) continue;
    // Looked up anew for each id, since an earlier insertion may have moved the tracks in memory.
    // The pointer is not used after the insertion below.
    const Track* source = find_scene_track(lanes, track_id);
    if (!source) continue;
    std::vector<TimelineElement> copies;
    for (const auto& e : source->elements) {
      if (!wanted.contains(e.id())) continue;
      TimelineElement copy = e;
      copy.id() = ids.new_id();
      element_name(copy) = e.name() + " (copy)";
      copies.push_back(std::move(copy));
    }
    if (copies.empty()) continue;
    const TrackType kind = source->type;
    Track fresh = new_track(ids.new_id(), kind);
    for (const auto& c : copies) created.push_back(ElementRef{fresh.id, c.id()});
    fresh.elements = std::move(copies);
    // Audio copies go to the first audio position and the others to the top of the overlay. Copies
    // from the main track therefore land in the overlay too.
    insert_track(lanes, kind == TrackType::Audio ? lanes.overlay.size() + 1 : 0, std::move(fresh));
  }
  if (created.empty()) return CommandOutcome{};
  return select_elements(std::move(created));
}

// Any failing move returns before lanes is assigned, so either the whole batch applies or none of
// it does.
CommandResult execute_move_elements(SceneTracks& lanes, const project_model::MoveElementsParams& p) {
  if (p.moves.empty()) return CommandOutcome{};
  SceneTracks working = lanes;
  auto planned = p.create_tracks;
  // Inserting in ascending order means that a later insertion does not shift a track already
  // placed at a lower index.
  std::stable_sort(planned.begin(), planned.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  for (const auto& c : planned) {
    insert_track(working, static_cast<std::size_t>(std::min<std::uint64_t>(c.index, SIZE_MAX)),
                 new_track(c.id, c.type));
  }

  // The copy that each moved id ends as, and the move that placed it last.
  std::unordered_map<std::string, std::pair<TimelineElement, std::size_t>> moved;
  for (std::size_t i = 0; i < p.moves.size(); ++i) {
    const auto& m = p.moves[i];
    // Read from the untouched lanes, while the target is sought in working, so a move can aim at a
    // track created by this same command.
    const TimelineElement* element = find_target_element(lanes, m.source_track_id, m.element_id);
    if (!element) return std::unexpected(std::string("source track or element not found"));
    const Track* target = find_scene_track(working, m.target_track_id);
    if (!target) return std::unexpected(std::string("target track not found"));
    if (target->type != insert_track_type(element->type)) {
      return std::unexpected(std::string(element_type_word(element->type)) + " elements cannot be placed on " +
                             std::string(track_type_word(target->type)) + " tracks");
    }
    TimelineElement copy = *element;
    copy.start_time() = m.new_start_time;
    // A later move of the same id replaces the earlier one. If "a" goes to T1 and then T2, only
    // the T2 copy with index 1 remains.
    moved.insert_or_assign(m.element_id, std::pair{std::move(copy), i});
  }

  // Incoming elements per target, in the order of the moves that placed them last.
  std::unordered_map<std::string, std::vector<TimelineElement>> incoming;
  std::vector<ElementRef> selection;
  for (std::size_t i = 0; i < p.moves.size(); ++i) {
    const auto& m = p.moves[i];
    auto& [copy, last] = moved.at(m.element_id);
    // Skips the moves that were overridden, so each id is placed and selected once.
    if (last != i) continue;
    incoming[m.target_track_id].push_back(copy);
    selection.push_back(ElementRef{m.target_track_id, m.element_id});
  }
  // A moved element leaves only the track its move names as the source: an
  // element elsewhere that happens to share its id stays where it is.
  std::set<std::pair<std::string_view, std::string_view>> sources;  // (track id, element id)
  for (const auto& m : p.moves) sources.emplace(m.source_track_id, m.element_id);
  // Removal must precede the append: in a move within one track the incoming copy has the same id
  // and would otherwise be erased as well.
  te::for_each_track_rebuild_order(working, [&](Track& t) {
    std::erase_if(t.elements, [&](const TimelineElement& e) {
      return moved.contains(e.id()) && sources.contains({t.id, e.id()});
    });
    if (auto it = incoming.find(t.id); it != incoming.end()) {
      for (auto& e : it->second) t.elements.push_back(std::move(e));
      // Dropped once used, because its elements have been moved out.
      incoming.erase(it);
    }
  });
  lanes = std::move(working);
  return select_elements(std::move(selection));
}

}  // namespace zelvane::editor_commands
