#pragma once
// ExportConfig as a member type of other records on the reading engine (the
// render queue's jobs, command argument records): the same reading rules and
// messages as read_export_config / parse_export_config, written with every key
// (absent optionals as null). Include only where such records are described:
// it brings the engine's templates.

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
ZELVANE_DECLARE_RECORD_CODEC(export_pipeline::ExportConfig)
}  // namespace zelvane::project_model
