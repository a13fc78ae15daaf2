#pragma once
// Edit history: each project's undo and redo lists of whole-project
// snapshots. A step is a pair of documents (before, after), not an inverse
// operation; undo answers the newest step's before, redo the most recently
// undone step's after. Snapshots are immutable and shared: entries, steps and
// answers hold shares of one document, never copies, and consecutive entries
// share their common document.
//
// The operations take no lock; the caller holds its history lock around each
// call (EditorHistories does). A snapshot handed out stays valid after its
// entry is dropped.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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

// The histories of all projects by project id behind one lock. Histories live
// until evicted or the program ends; nothing is written to disk.
class EditorHistories {
 public:
  // Runs `fn(EditorHistory&)` under the lock, creating the history on first use.
  template <class Fn>
  decltype(auto) with_history(const std::string& project_id, Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(histories_[project_id]);
  }
  // Runs `fn(EditorHistory*)` under the lock without creating (null when none).
  template <class Fn>
  decltype(auto) with_existing(const std::string& project_id, Fn&& fn) {
    std::lock_guard lock(mutex_);
    const auto it = histories_.find(project_id);
    return fn(it == histories_.end() ? nullptr : &it->second);
  }
  void evict(const std::string& project_id) {
    std::lock_guard lock(mutex_);
    histories_.erase(project_id);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, EditorHistory> histories_;
};

}  // namespace zelvane::editor_commands
