/*
 * Keeps undo and redo stacks of shared, constant project snapshots, one history per project id.
 * Each entry holds a command with the states before and after it; undo and redo move the entry
 * across and return the state to show.
 */
#include "zelvane/desktop/editor_history.h"

#include <utility>

#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// The pointer test spares a deep comparison when both share one snapshot. Otherwise both are
// dereferenced, so neither may be null.
bool same_state(const ProjectSnapshot& a, const ProjectSnapshot& b) {
  return a == b || project_model::strict_equal(*a, *b);
}

}  // namespace

ProjectSnapshot new_project_snapshot(JsonValue&& value) {
  return std::make_shared<const JsonValue>(std::move(value));
}

void record_history_entry(EditorHistory& history, std::shared_ptr<const JsonValue> command,
                          ProjectSnapshot before, ProjectSnapshot after) {
  if (same_state(before, after)) return;
  // Equal states share one snapshot: after A to B, recording an equal copy of B to C keeps the
  // first B and drops the copy.
  if (!history.undo.empty() && same_state(history.undo.back().after, before)) {
    before = history.undo.back().after;
  }
  history.redo.clear();
  history.undo.push_back(HistoryEntry{std::move(command), std::move(before), std::move(after)});
  while (history.undo.size() > history.limit) history.undo.pop_front();
}

std::optional<ProjectSnapshot> undo_step(EditorHistory& history) {
  if (history.undo.empty()) return std::nullopt;
  // Moved across before the pop, so the entry is read from its new stack.
  history.redo.push_back(std::move(history.undo.back()));
  history.undo.pop_back();
  return history.redo.back().before;
}

std::optional<ProjectSnapshot> redo_step(EditorHistory& history) {
  if (history.redo.empty()) return std::nullopt;
  history.undo.push_back(std::move(history.redo.back()));
  history.redo.pop_back();
  return history.undo.back().after;
}

EditorHistory& history_for_project(HistoryMap& histories, std::string_view project_id) {
  auto it = histories.find(project_id);
  if (it == histories.end()) it = histories.emplace(std::string(project_id), EditorHistory{}).first;
  return it->second;
}

}  // namespace zelvane::desktop
