#pragma once
// Delete, duplicate and move, and the track primitives they use.
// Stacking index: overlay tracks 0..n-1, the main track n, audio tracks n+1..;
// graphic and effect lanes have no stacking position and never receive a new
// track.

#include <vector>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

// An empty track of the kind named "Video", "Text", "Audio", "Graphic" or
// "Effect", every flag false.
[[nodiscard]] Track new_track(std::string id, TrackType kind);

// Audio: into the audio list at index - (overlays + 1), clamped to the list.
// Others: into the overlay list at index, clamped. Indexes beyond the end append.
void insert_track(SceneTracks& lanes, std::size_t stacking_index, Track track);

// The track kind a moved (or inserted) element may go on: stickers and
// HTML/CSS to text tracks, images to video tracks. Differs on purpose from
// timeline_engine::placement_track_type (placement.h), which sends stickers and
// HTML/CSS to graphic tracks; a test row pins the difference.
[[nodiscard]] TrackType insert_track_type(ElementType type);

// deleteElements: removes each element from the track its reference names.
//   | A B C |  ->  | A   C |
// Always succeeds with an empty selection.
[[nodiscard]] CommandResult execute_delete_elements(SceneTracks& lanes, const project_model::DeleteElementsParams& p);

// duplicateElements: copies with new ids and " (copy)" at the same times, on
// a new track of the source's kind per source track, first in the overlay list
// (or first among the audio tracks). Graphic and effect tracks are skipped.
//   main | A B |   ->   new | A' B' |  above  main | A B |
[[nodiscard]] CommandResult execute_duplicate_elements(SceneTracks& lanes,
                                                       const project_model::DuplicateElementsParams& p,
                                                       timeline_engine::IdSource& ids);

// moveElements: creates the planned tracks (by index, stable), checks every
// move, then removes each moved element from every track and appends one
// copy at its new start to its target.
//   t1 | A B |  t2 | C |   ->   t1 | B |  t2 | C A |
// An element id named by several moves lands once, where its last move puts
// it, and is selected once. Messages: "source track or element not found",
// "target track not found", "<Kind> elements cannot be placed on <Kind>
// tracks". A failure changes nothing, created tracks included.
[[nodiscard]] CommandResult execute_move_elements(SceneTracks& lanes, const project_model::MoveElementsParams& p);

}  // namespace zelvane::editor_commands
