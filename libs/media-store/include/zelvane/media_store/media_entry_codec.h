#pragma once
// MediaManifestEntry as a member type of other records on the reading engine
// (command arguments): the index file's reading rules and messages, written
// with its fields in order, absent ones left out. Include only where such
// records are read or written: it brings the engine's templates.

#include "zelvane/media_store/media_index.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
ZELVANE_DECLARE_RECORD_CODEC(media_store::MediaManifestEntry)
}  // namespace zelvane::project_model
