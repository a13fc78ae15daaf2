#pragma once
// Effects and animation keys of one element. Effect types, params and
// property paths are the interface's vocabulary: stored, never checked.
// Every operation selects the element and keeps created ids to itself.

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

// applyEffect (video, image, text): appends {new id, type, params, enabled}.
//   A [fx1]  ->  A [fx1, fx2]
// "element <id> does not support effects" for other kinds.
[[nodiscard]] CommandResult execute_apply_effect(SceneTracks& lanes, const project_model::ApplyEffectParams& p,
                                                 timeline_engine::IdSource& ids);

// removeEffect: every effect with the id; an emptied list becomes absent.
//   A [fx1, fx2]  ->  A [fx2]
// "effect not found: <id>".
[[nodiscard]] CommandResult execute_remove_effect(SceneTracks& lanes, const project_model::RemoveEffectParams& p);

// addKeyframe: time clamped to [0, duration]. With an id: moves/revalues that
// key (no re-sort) or creates it; without: revalues the key at that exact time
// or creates one with a new id. New keys are linear/flat, stably sorted in.
//   keys  0   5      ->   0  3  5
[[nodiscard]] CommandResult execute_add_keyframe(SceneTracks& lanes, const project_model::AddKeyframeParams& p,
                                                 timeline_engine::IdSource& ids);

// removeKeyframe: every key with the id in that channel; an emptied channel
// goes, an emptied map becomes absent. "keyframe not found: <id>".
[[nodiscard]] CommandResult execute_remove_keyframe(SceneTracks& lanes, const project_model::RemoveKeyframeParams& p);

}  // namespace zelvane::editor_commands
