#pragma once
// Independent copies of a project and of an editor command.
//
// A copy owns storage of its own for every text, list, map and JSON value:
// the records share nothing (no member is reference-counted, interned or
// pooled), so after the copy neither side's changes show in the other and
// either may be changed or destroyed on another thread. Nothing is reset or
// renewed: ids, version and stateVersion are the source's (a copy is not a
// duplicate in the editing sense). JSON values keep their number kinds.
//
// Users: the export runner renders every frame of a run from one copy of
// its project, taken after the optical-flow substitutions; the editor bridge
// applies a copy of each command and keeps the command as received for the
// history.
//
// The source must stay unchanged while it is copied (each caller owns it).
// Neither operation fails; exhausted memory throws and leaves no partial copy.

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/project.h"

namespace zelvane::project_model {

[[nodiscard]] Project clone_project_for_export(const Project& project);

// A batch is copied to its full depth, each command of it by this operation.
[[nodiscard]] EditorCommand clone_editor_command(const EditorCommand& command);

}  // namespace zelvane::project_model
