#pragma once
// Edit history: each project's undo and redo lists of whole-project
// snapshots. A step is a pair of documents (before, after), not an inverse
// operation; undo answers the newest step's before, redo the most recently
// undone step's after. Snapshots are immutable and shared: entries, steps and
// answers hold shares of one document, never copies, and consecutive entries
// share their common document.
//
// The operations take no lock; the application keeps every project's history
// behind its own lock and holds it around each call. A snapshot handed out
// stays valid after its entry is dropped.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::editor_commands {

using ProjectSnapshot = std::shared_ptr<const project_model::JsonValue>;

inline constexpr std::size_t kHistoryDepth = 100;

struct HistoryEntry {
  project_model::EditorCommand command;  // kept for the record
  ProjectSnapshot before;
  ProjectSnapshot after;
};

struct EditorHistory {
  std::deque<HistoryEntry> undo;   // oldest at the front
  std::vector<HistoryEntry> redo;  // most recently undone at the back
  std::size_t depth_limit = kHistoryDepth;

  [[nodiscard]] bool can_undo() const { return !undo.empty(); }
  [[nodiscard]] bool can_redo() const { return !redo.empty(); }
};

// Records one step unless before and after are equal (then redo survives).
// A before equal to the newest after is replaced by that very snapshot; the
// redo list is emptied; the oldest entries beyond the depth limit go.
void record_history_entry(EditorHistory& history, project_model::EditorCommand command,
                          ProjectSnapshot before, ProjectSnapshot after);

// The newest step's before (the step moves to redo), or nothing.
[[nodiscard]] std::optional<ProjectSnapshot> undo_step(EditorHistory& history);
// The most recently undone step's after (the step moves back), or nothing.
[[nodiscard]] std::optional<ProjectSnapshot> redo_step(EditorHistory& history);

}  // namespace zelvane::editor_commands
