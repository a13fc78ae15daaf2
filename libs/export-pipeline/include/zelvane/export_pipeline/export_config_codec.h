#pragma once
// ExportConfig as a member of other records read by the reading engine
// (command arguments, queue records). Brings the engine's templates: include
// it only where such records are described.

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

ZELVANE_DECLARE_RECORD_CODEC(export_pipeline::ExportConfig)

}  // namespace zelvane::project_model
