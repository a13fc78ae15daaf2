/*
 * Makes project snapshots and finds or creates the history of a project.
 */
#include "zelvane/desktop/editor/editor_history.h"

#include <memory>
#include <utility>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

// The text is const because several holders may share it.
ProjectSnapshot new_project_snapshot(std::string&& compact_text) {
  return std::make_shared<const std::string>(std::move(compact_text));
}

ProjectSnapshot new_project_snapshot(const JsonValue& value) {
  return new_project_snapshot(project_model::write_json_text(value));
}

// The reference points into the map: use it only under the histories' lock and before the entry is
// removed.
EditorHistory& history_for_project(HistoryMap& histories, std::string_view project_id) {
  auto it = histories.find(project_id);
  if (it == histories.end()) it = histories.emplace(std::string(project_id), EditorHistory{}).first;
  return it->second;
}

}  // namespace zelvane::desktop
