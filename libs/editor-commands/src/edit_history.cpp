#include "zelvane/editor_commands/edit_history.h"

#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::editor_commands {

namespace {

bool same_document(const ProjectSnapshot& a, const ProjectSnapshot& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return json_values_equal(*a, *b);
}

}  // namespace

void record_history_entry(EditorHistory& history, project_model::EditorCommand command,
                          ProjectSnapshot before, ProjectSnapshot after) {
  if (same_document(before, after)) return;
  if (!history.undo.empty() && same_document(history.undo.back().after, before)) {
    before = history.undo.back().after;
  }
  history.redo.clear();
  history.undo.push_back(HistoryEntry{std::move(command), std::move(before), std::move(after)});
  while (history.undo.size() > history.depth_limit) history.undo.pop_front();
}

std::optional<ProjectSnapshot> undo_step(EditorHistory& history) {
  if (history.undo.empty()) return std::nullopt;
  HistoryEntry entry = std::move(history.undo.back());
  history.undo.pop_back();
  ProjectSnapshot result = entry.before;
  history.redo.push_back(std::move(entry));
  return result;
}

std::optional<ProjectSnapshot> redo_step(EditorHistory& history) {
  if (history.redo.empty()) return std::nullopt;
  HistoryEntry entry = std::move(history.redo.back());
  history.redo.pop_back();
  ProjectSnapshot result = entry.after;
  history.undo.push_back(std::move(entry));
  return result;
}

}  // namespace zelvane::editor_commands
