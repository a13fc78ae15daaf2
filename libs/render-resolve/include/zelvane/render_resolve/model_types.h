#pragma once
// The project-document types the resolver reads, from the project model. The
// resolver only ever reads them.

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/records.h"

namespace zelvane::render_resolve {

using project_model::JsonValue;
using project_model::ParamMap;
using project_model::Ticks;

using project_model::CurveHandle;
using project_model::DropShadow;
using project_model::EffectInstance;
using project_model::EffectTiming;
using project_model::ElementAnimations;
using project_model::ElementMask;
using project_model::RetimeConfig;
using project_model::ScalarAnimationKey;
using project_model::ScalarChannel;
using project_model::SpeedRampPoint;

}  // namespace zelvane::render_resolve
