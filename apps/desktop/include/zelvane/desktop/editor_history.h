#pragma once
// The undo and redo history of each project, and the store that holds them.
//
// A project snapshot is an immutable JSON value of a whole project, shared by
// reference count among history entries, answers being written and preview cache
// entries; it is freed with its last holder and never changed after it is made.
// A history entry records one step {command, before, after}; neighbouring entries
// share a snapshot (the older's after is the newer's before) whenever they are
// equal. `undo` holds the newest step at its back, `redo` the most recently
// undone step at its end; together they never hold more than `limit` (100).
//
// The store maps a project id (exact bytes; the empty id is a valid key) to its
// history behind one poisonable lock. Only the editor commands touch it, and
// never while JSON is read or written or a command is applied.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zelvane/desktop/poisonable_lock.h"

namespace zelvane::desktop {

using JsonValue = nlohmann::json;
using ProjectSnapshot = std::shared_ptr<const JsonValue>;

// Moves a value into a new snapshot (reference count 1).
[[nodiscard]] ProjectSnapshot new_project_snapshot(JsonValue&& value);

struct HistoryEntry {
  std::shared_ptr<const JsonValue> command;  // the command as it was received
  ProjectSnapshot before;
  ProjectSnapshot after;
};

inline constexpr std::size_t kHistoryLimit = 100;

struct EditorHistory {
  std::deque<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;
  std::size_t limit = kHistoryLimit;
};

// Records one step unless `before` and `after` are the same snapshot or equal
// values (kind-strict: 1 and 1.0 differ), in which case `redo` is left as it is.
// Otherwise reuses the newest entry's `after` as `before` when equal, clears
// `redo`, appends, and drops the oldest entries beyond `limit`.
void record_history_entry(EditorHistory& history, std::shared_ptr<const JsonValue> command,
                          ProjectSnapshot before, ProjectSnapshot after);

// Moves the newest undo entry to redo and returns its `before`; none when empty.
[[nodiscard]] std::optional<ProjectSnapshot> undo_step(EditorHistory& history);
// Moves the last redo entry back to undo and returns its `after`; none when empty.
[[nodiscard]] std::optional<ProjectSnapshot> redo_step(EditorHistory& history);

using HistoryMap = std::map<std::string, EditorHistory, std::less<>>;

// The caller holds the store's lock. Inserts an empty history when none exists.
[[nodiscard]] EditorHistory& history_for_project(HistoryMap& histories, std::string_view project_id);

inline constexpr std::string_view kHistoryLockPoisoned = "editor history lock poisoned";

class HistoryStore : public PoisonableLock<HistoryMap> {
 public:
  HistoryStore() : PoisonableLock<HistoryMap>(std::string(kHistoryLockPoisoned)) {}
};

}  // namespace zelvane::desktop
