#pragma once
// GpuInfo as a member of other records: read and written as get_gpu_info's
// object {"vendor","name","vram_mb","supports_image_high_tier","supports_i2v",
// "supports_tts_studio"}, members in this order.

#include "zelvane/local_ai/machine.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
ZELVANE_DECLARE_RECORD_CODEC(local_ai::GpuInfo)
}  // namespace zelvane::project_model
