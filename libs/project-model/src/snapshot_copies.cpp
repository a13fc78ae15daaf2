#include "zelvane/project_model/snapshot_copies.h"

namespace zelvane::project_model {

// The records are plain values whose copy constructors copy member by member
// (JsonBox holds its value by unique_ptr and copies it deeply), so the
// records' own copies are the deep copies.
Project clone_project_for_export(const Project& project) { return project; }

EditorCommand clone_editor_command(const EditorCommand& command) { return command; }

}  // namespace zelvane::project_model
