/*
 * Defines a project reader that fails for every input with one fixed message.
 */
#include "zelvane/desktop/app_state.h"

namespace zelvane::desktop {

std::expected<ProjectRecord, std::string> read_project_record(const JsonValue& /*project*/) {
  return std::unexpected(std::string("the project reader is not part of this build"));
}

}  // namespace zelvane::desktop
