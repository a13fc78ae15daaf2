#pragma once
// The store of every project's edit history, as the application keeps it.
//
// The histories themselves (undo and redo lists of shared, immutable
// whole-project snapshots, 100 steps deep) and their steps
// (record_history_entry, undo_step, redo_step) belong to the edit engine. The
// application keeps each snapshot as the project's compact JSON text with its
// keys in byte order at every level (write_json_text of the parsed document),
// so an answer is the snapshot's bytes and equal documents are equal texts. The
// store maps a project id (exact bytes; the empty id is a valid key) to its
// history behind one poisonable lock ("editor history lock poisoned"). Only the
// editor commands touch it, and never while JSON is read or written or a
// command is applied.

#include <map>
#include <string>
#include <string_view>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/editor_commands/edit_history.h"

namespace zelvane::desktop {

using project_model::JsonValue;
using EditorHistory = editor_commands::TextEditorHistory;
using HistoryEntry = editor_commands::TextHistoryEntry;
using ProjectSnapshot = editor_commands::TextSnapshot;
using editor_commands::record_history_entry;
using editor_commands::redo_step;
using editor_commands::undo_step;

// A new snapshot (reference count 1) of text already in the compact form.
[[nodiscard]] ProjectSnapshot new_project_snapshot(std::string&& compact_text);
// A new snapshot of a parsed document: its compact text.
[[nodiscard]] ProjectSnapshot new_project_snapshot(const JsonValue& value);

using HistoryMap = std::map<std::string, EditorHistory, std::less<>>;

// The caller holds the store's lock. Inserts an empty history when none exists.
[[nodiscard]] EditorHistory& history_for_project(HistoryMap& histories, std::string_view project_id);


inline constexpr std::string_view kHistoryLockPoisoned = "editor history lock poisoned";

class HistoryStore : public base::PoisonableLock<HistoryMap> {
 public:
  HistoryStore() : base::PoisonableLock<HistoryMap>(std::string(kHistoryLockPoisoned)) {}
};

}  // namespace zelvane::desktop
