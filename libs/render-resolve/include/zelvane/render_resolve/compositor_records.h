#pragma once
// The compositor's own input records, under the resolver's names: the
// resolver's results are these records (placement, mask, effect and
// transition passes, the layer that bundles them), defined once on the
// compositor side in a header that needs no GPU library.
#include "zelvane/compositor/compositor_records.h"

namespace zelvane::render_resolve {

using compositor::CompositorLayer;
using compositor::CornerPin;
using compositor::EffectChain;
using compositor::EffectPass;
using compositor::LayerDifferenceKey;
using compositor::LayerMask;
using compositor::LayerMatte;
using compositor::LayerPlacement;
using compositor::MatteMode;
using compositor::TransitionChain;
using compositor::TransitionPass;
using compositor::UniformMap;
using compositor::UniformValue;
using compositor::Vec2;

}  // namespace zelvane::render_resolve
