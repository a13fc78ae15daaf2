#pragma once
// Edit history: each project's undo and redo lists of whole-project
// snapshots. A step is a pair of documents (before, after), not an inverse
// operation; undo answers the newest step's before, redo the most recently
// undone step's after. Snapshots are immutable and shared: entries, steps and
// answers hold shares of one document, never copies, and consecutive entries
// share their common document.
//
// A history is written for one form of document: a parsed value (JsonValue,
// EditorHistory) or the compact text of that value (std::string,
// TextEditorHistory: keys in byte order at every level, as write_json_text
// writes a parsed value, so that equal texts are equal values). Two documents
// are equal by documents_equal, which every form declares.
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

inline constexpr std::size_t kHistoryDepth = 100;

// Kind-strict equality of parsed documents (json_values_equal).
[[nodiscard]] bool documents_equal(const project_model::JsonValue& a, const project_model::JsonValue& b);
// Texts in the one compact form: equal bytes.
[[nodiscard]] inline bool documents_equal(const std::string& a, const std::string& b) { return a == b; }

template <class Document>
struct BasicHistoryEntry {
  project_model::EditorCommand command;  // kept for the record
  std::shared_ptr<const Document> before;
  std::shared_ptr<const Document> after;
};

template <class Document>
struct BasicEditorHistory {
  using Snapshot = std::shared_ptr<const Document>;
  using Entry = BasicHistoryEntry<Document>;
  std::deque<Entry> undo;   // oldest at the front
  std::vector<Entry> redo;  // most recently undone at the back
  std::size_t depth_limit = kHistoryDepth;

  [[nodiscard]] bool can_undo() const { return !undo.empty(); }
  [[nodiscard]] bool can_redo() const { return !redo.empty(); }
};

using ProjectSnapshot = std::shared_ptr<const project_model::JsonValue>;
using HistoryEntry = BasicHistoryEntry<project_model::JsonValue>;
using EditorHistory = BasicEditorHistory<project_model::JsonValue>;
using TextSnapshot = std::shared_ptr<const std::string>;
using TextHistoryEntry = BasicHistoryEntry<std::string>;
using TextEditorHistory = BasicEditorHistory<std::string>;

namespace detail {
template <class Document>
bool same_document(const std::shared_ptr<const Document>& a, const std::shared_ptr<const Document>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return documents_equal(*a, *b);
}
}  // namespace detail

// Records one step unless before and after are equal (then redo survives).
// A before equal to the newest after is replaced by that very snapshot; the
// redo list is emptied; the oldest entries beyond the depth limit go.
template <class Document>
void record_history_entry(BasicEditorHistory<Document>& history, project_model::EditorCommand command,
                          std::shared_ptr<const Document> before, std::shared_ptr<const Document> after) {
  if (detail::same_document(before, after)) return;
  if (!history.undo.empty() && detail::same_document(history.undo.back().after, before)) {
    before = history.undo.back().after;
  }
  history.redo.clear();
  history.undo.push_back(BasicHistoryEntry<Document>{std::move(command), std::move(before), std::move(after)});
  while (history.undo.size() > history.depth_limit) history.undo.pop_front();
}

// The newest step's before (the step moves to redo), or nothing.
template <class Document>
[[nodiscard]] std::optional<std::shared_ptr<const Document>> undo_step(BasicEditorHistory<Document>& history) {
  if (history.undo.empty()) return std::nullopt;
  auto entry = std::move(history.undo.back());
  history.undo.pop_back();
  auto result = entry.before;
  history.redo.push_back(std::move(entry));
  return result;
}

// The most recently undone step's after (the step moves back), or nothing.
template <class Document>
[[nodiscard]] std::optional<std::shared_ptr<const Document>> redo_step(BasicEditorHistory<Document>& history) {
  if (history.redo.empty()) return std::nullopt;
  auto entry = std::move(history.redo.back());
  history.redo.pop_back();
  auto result = entry.after;
  history.undo.push_back(std::move(entry));
  return result;
}

}  // namespace zelvane::editor_commands
