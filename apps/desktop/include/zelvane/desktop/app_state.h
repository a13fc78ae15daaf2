#pragma once
// The one managed state of the application core.
//
// Vocabulary of the core: the window hands every call to the CommandRouter
// (command_router.h) as a CommandMessage; the router matches the name in the one
// table of routed commands (command_table.h) and runs the command's body on the
// calling thread (synchronous) or on the AsyncRuntime (asynchronous). Bodies that
// need derived state take the registered AppState; the interface owns the project
// and the selection, the core only what is derived from them.
//
// Each shared member sits behind a lock of its own that reports a poisoned state
// by its message; no member lock is held while another is taken. AppState is
// neither copied nor moved; share it by std::shared_ptr.

#include "zelvane/desktop/editor_history.h"
#include "zelvane/desktop/preview_cache.h"

namespace zelvane::desktop {

// Reads a project document into its record with the project-model reader.
[[nodiscard]] std::expected<ProjectRecord, std::string> read_project_record(const JsonValue& project);

struct AppState {
  explicit AppState(ProjectReader reader = &read_project_record) : preview(reader) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  HistoryStore history;  // per project id: EditorHistory
  PreviewCache preview;  // per project id: project and media paths by revision
};

}  // namespace zelvane::desktop
