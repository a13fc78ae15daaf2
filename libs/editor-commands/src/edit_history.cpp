/*
 * Decides whether two JSON documents are equal by handing both to json_values_equal.
 */
#include "zelvane/editor_commands/edit_history.h"

#include "zelvane/editor_commands/snapshot.h"

namespace zelvane::editor_commands {

bool documents_equal(const project_model::JsonValue& a, const project_model::JsonValue& b) {
  return json_values_equal(a, b);
}

}  // namespace zelvane::editor_commands
