#pragma once
// The frame resolver: pure functions that turn one scene of a project into its
// render plan and evaluate each layer of it at an instant.
//
// Vocabulary. resolve_frame_layers builds a RenderPlan (ordered PlanLayer
// entries, bottom first, with their element's start and duration) from the
// typed Project; the caller keeps the entries active at an instant and, per
// entry, asks for the element's placement (layer_transform.h, text_style.h),
// opacity and parameters (element_params.h), colours (color.h), blend mode
// (blend_mode.h), media source (media_source.h), mask (masks.h), drop shadow
// (drop_shadow.h), effect passes (effect_timing.h, effect_uniforms.h) and
// transitions (transitions.h), and maps clip time to source time
// (speed_mapping.h). Results are the pass records of render_passes (pass_records.h):
// LayerPlacement, LayerMask, EffectPass and TransitionPass chains, and the
// CompositorLayer of a shadow; the resolver never touches the GPU.
//
// Names: effect and transition type strings reduce to canonical ids through
// effect_catalogue.h and transition_catalogue.h; the ids are also the shader
// row names of the GPU pipelines.
//
// Ownership and threads. Everything borrows its inputs for the call and returns
// owned values. Every function is safe to call from several threads at once;
// the only shared state is the two mask caches, each behind its own mutex.
// Nothing here fails on bad parameter values (defaults apply); the one error is
// "scene not found: <id>" from resolve_frame_layers.

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/blend_mode.h"
#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/color.h"
#include "zelvane/render_resolve/color_grade.h"
#include "zelvane/render_resolve/drop_shadow.h"
#include "zelvane/render_resolve/effect_catalogue.h"
#include "zelvane/render_resolve/effect_timing.h"
#include "zelvane/render_resolve/effect_uniforms.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/layer_transform.h"
#include "zelvane/render_resolve/masks.h"
#include "zelvane/render_resolve/media_source.h"
#include "zelvane/render_resolve/render_plan.h"
#include "zelvane/render_resolve/speed_mapping.h"
#include "zelvane/render_resolve/text_style.h"
#include "zelvane/render_resolve/transition_catalogue.h"
#include "zelvane/render_resolve/transitions.h"
