#pragma once
// Insert: one new element onto the scene's tracks, on the track placement
// resolution picks (overlay, main and audio tracks only) or on a new track.
//   | A |     |  ->  | A | N |        existing free track
//   | A |        ->  new | N |  above  | A |
// The main track keeps no leading gap: an element landing on it at or before
// its first clip starts at 0.

#include <expected>
#include <string>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"
#include "zelvane/timeline_engine/placement.h"

namespace zelvane::editor_commands {

struct InsertOutcome {
  SceneTracks tracks;
  std::string track_id;  // the track that now holds the element
};

[[nodiscard]] timeline_engine::PlacementTrack track_view_from_track(const Track& track);

// The track with `element` appended and its elements stably sorted by start.
[[nodiscard]] Track track_with_element(Track track, TimelineElement element);

// Messages, in check order: "<Kind> elements cannot be placed on <Kind>
// tracks" (only when the placement names a track type), "invalid hover
// direction: ..", "invalid vertical drag direction: ..", "no compatible
// placement", "track not found: ..".
[[nodiscard]] std::expected<InsertOutcome, std::string> insert_element(const SceneTracks& tracks,
                                                                       const project_model::InsertPlacement& placement,
                                                                       TimelineElement element,
                                                                       timeline_engine::IdSource& ids);

// The element an insertElement command builds ("element requires mediaId",
// "effect element must have effectType"). Audio, sticker and graphic requests
// build video elements, as the interface expects.
[[nodiscard]] std::expected<TimelineElement, std::string> build_inserted_element(
    const project_model::CreateTimelineElement& create, std::string id);

[[nodiscard]] CommandResult execute_insert_element(SceneTracks& lanes, const project_model::InsertElementParams& p,
                                                   std::string element_id, timeline_engine::IdSource& ids);

// addText: a "Text" element with the style params and "content"
// ("content is required" for blank content), on the given track or the first
// free text track.
[[nodiscard]] CommandResult execute_add_text(SceneTracks& lanes, const project_model::AddTextParams& p,
                                             std::string element_id, timeline_engine::IdSource& ids);

}  // namespace zelvane::editor_commands
