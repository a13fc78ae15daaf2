/*
 * Compares saved project data with a live project by decoding it first, so JSON differences that
 * decode to equal projects do not count.
 */
#include "zelvane/editor_commands/snapshot.h"

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {

// A snapshot that fails to decode counts as a mismatch, not as an error.
bool snapshot_matches_project(const project_model::JsonValue& snapshot, const project_model::Project& project) {
  const auto read = project_model::project_from_value_ref(snapshot);
  return read && *read == project;
}

bool snapshot_text_matches_project(std::string_view snapshot, const project_model::Project& project) {
  const auto read = project_model::project_from_json_text(snapshot);
  return read && *read == project;
}

bool json_values_equal(const project_model::JsonValue& a, const project_model::JsonValue& b) {
  return project_model::strict_equal(a, b);
}

}  // namespace zelvane::editor_commands
