/*
 * Decodes a JSON project into a shared, read-only Project that its holders can keep without
 * copying, or passes on the decoder's error text.
 */
#include "zelvane/desktop/shell/app_state.h"

#include "zelvane/project_model/project_codec.h"

namespace zelvane::desktop {

std::expected<ProjectRecord, std::string> read_project_record(const JsonValue& project) {
  auto record = project_model::project_from_value_ref(project);
  if (!record) return std::unexpected(std::move(record).error());
  return std::make_shared<const project_model::Project>(std::move(*record));
}

}  // namespace zelvane::desktop
