#pragma once

#include "zelvane/project_model/editor_command.h"

namespace zelvane::timeline_engine {

// {trackId, elementId}: how payloads and selections name an element.
using project_model::ElementRef;

}  // namespace zelvane::timeline_engine
