#include "zelvane/desktop/editor/snapshot_copies.h"

namespace zelvane::desktop {

// The records are plain values whose copy constructors copy member by member
// (JsonBox holds its value by unique_ptr and copies it deeply), so the
// records' own copies are the deep copies.
project_model::Project clone_project_for_export(const project_model::Project& project) { return project; }

project_model::EditorCommand clone_editor_command(const project_model::EditorCommand& command) { return command; }

}  // namespace zelvane::desktop
