#pragma once
// The timeline engine: pure computations on the records of a scene.
//
// Vocabulary
// - Ticks: signed 64-bit microseconds (ticks.h); sums and products that input
//   can drive out of range saturate or are checked, floats round half away
//   from zero with clamping.
// - Lane order: overlay tracks (list order), then the main track, then the
//   audio tracks, numbered from 0; a smaller position is higher. Graphic and
//   effect tracks have no position.
// - Placement (placement.h): where a new or moved element lands, on an
//   existing free track of the wanted kind or on a new track at a position.
// - Group alignment and grouping (group_align.h): aligning listed elements on
//   the canvas or the timeline; groups are the shared "editor.groupId" param.
// - Timecodes (timecode.h) on the 120,000-per-second grid.
// - Speed-ramp timing (speed_ramp.h): presets, ramp points, and how long a
//   source span plays under a retime setting.
// - Ids and clock (ids.h): random version-4 UUIDs and UTC timestamps behind
//   interfaces so tests can fix them.
//
// Every function is pure unless it takes an IdSource or Clock, owns nothing
// beyond its call and may be called from any thread.

#include "zelvane/timeline_engine/group_align.h"
#include "zelvane/timeline_engine/ids.h"
#include "zelvane/timeline_engine/placement.h"
#include "zelvane/timeline_engine/placement_args.h"
#include "zelvane/timeline_engine/scene_lanes.h"
#include "zelvane/timeline_engine/speed_ramp.h"
#include "zelvane/timeline_engine/text.h"
#include "zelvane/timeline_engine/ticks.h"
#include "zelvane/timeline_engine/timecode.h"
