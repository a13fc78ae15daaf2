#pragma once
// Snapshot comparison: does a stored project document describe the same
// project as a typed Project? The document is read with the project reader and
// the two records compared field by field, so differences the records do not
// keep (member order, undeclared members, null for an absent optional, 1 vs
// 1.0 in a float field) never count, and every kept difference does.
// Both functions are pure, take no lock and may run on any thread.

#include <string_view>

#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/project.h"

namespace zelvane::editor_commands {

// False also when the value cannot be read as a project.
[[nodiscard]] bool snapshot_matches_project(const project_model::JsonValue& snapshot,
                                            const project_model::Project& project);
// The same for a document kept as its JSON text (read without a value tree).
[[nodiscard]] bool snapshot_text_matches_project(std::string_view snapshot, const project_model::Project& project);

// Kind-strict JSON equality: numbers are equal only within one kind (unsigned,
// negative integer, float), so 1 and 1.0 differ; object member order is free.
[[nodiscard]] bool json_values_equal(const project_model::JsonValue& a, const project_model::JsonValue& b);

}  // namespace zelvane::editor_commands
