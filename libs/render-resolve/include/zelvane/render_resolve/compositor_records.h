#pragma once
// The compositor's input records, under the resolver's names: the resolver's
// results are these records (placement, mask, effect and transition passes,
// the layer that bundles them), defined once in render-passes, which needs no
// GPU library.
#include "zelvane/render_passes/pass_records.h"

namespace zelvane::render_resolve {

using render_passes::CompositorLayer;
using render_passes::CornerPin;
using render_passes::EffectChain;
using render_passes::EffectPass;
using render_passes::LayerDifferenceKey;
using render_passes::LayerMask;
using render_passes::LayerMatte;
using render_passes::LayerPlacement;
using render_passes::MatteMode;
using render_passes::TransitionChain;
using render_passes::TransitionPass;
using render_passes::UniformMap;
using render_passes::UniformValue;
using render_passes::Vec2;

}  // namespace zelvane::render_resolve
