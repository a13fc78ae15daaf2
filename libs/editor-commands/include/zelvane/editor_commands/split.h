#pragma once
// Split: listed elements are cut at one instant.
//   | A     |  ->  | A (left) | A (right) |      retain "both"
// The left part keeps the id and ends at the cut; the right part gets a new id
// and starts there. A split at or outside an element's ends changes nothing.
// Video, image and audio parts move their trims by the source ticks each part
// consumes (through the element's retime), so the right part plays on from the
// cut; sticker, graphic and HTML/CSS parts copy their trims. Keyframe times
// count from an element's start, so the right part's keys move back by the
// offset of the cut (keys before it keep the curve's shape at the new start).

#include <vector>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

using project_model::RetainSide;

// One or two elements: the element unchanged when the split time is not
// strictly inside it, else the parts the side keeps, left before right.
[[nodiscard]] std::vector<TimelineElement> split_element(const TimelineElement& element, Ticks split_time,
                                                         RetainSide side, const std::string& new_id);

// Splits the elements of `track` that references name with this track's id,
// each once; appends {track id, new id} for every right part that stays.
void split_elements_in_track(Track& track, const std::vector<ElementRef>& refs, Ticks split_time, RetainSide side,
                             std::vector<ElementRef>& created, timeline_engine::IdSource& ids);

// Selects the right parts in lane rebuild order; empty outcome when none.
[[nodiscard]] CommandResult execute_split_elements(SceneTracks& lanes, const project_model::SplitElementsParams& p,
                                                   timeline_engine::IdSource& ids);

}  // namespace zelvane::editor_commands
