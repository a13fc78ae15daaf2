#pragma once
// The retime records that speed-ramp timing reads come from the project model.

#include "zelvane/project_model/element_parts.h"

namespace zelvane::timeline_engine {

using project_model::RetimeConfig;
using project_model::SpeedRampPoint;

}  // namespace zelvane::timeline_engine
