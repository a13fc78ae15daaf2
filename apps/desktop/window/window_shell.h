#pragma once
// The window "main" on GTK 3 and WebKitGTK: its web view, the three schemes
// (page files, local files, command channel), the bridge script and the
// events sent to the page. All of it lives on the GTK main thread; answers of
// asynchronous commands and events from other threads are handed back to it.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/app_context/app_context.h"
#include "zelvane/app_context/local_files.h"
#include "zelvane/desktop/router/command_router.h"

namespace zelvane::window {

struct ShellOptions {
  bool smoke_test = false;
  // --page-check: these paths are loaded in turn in the one view, each
  // reported on standard output as "page: " + JSON once it is ready (or after
  // 30 s); with a screenshot folder each is also saved as page-K.png. The run
  // ends 0 when every page was ready without errors, else 1. A check run (this
  // or the smoke test) keeps the pages' storage in memory: it leaves nothing
  // behind, and finds nothing an earlier run or the user's own left.
  std::vector<std::string> page_check;
  std::string screenshot_dir;
  std::function<void()> on_window_destroyed;  // main thread, before the loop ends
  // Asked when the user closes the window (main thread): false keeps it open.
  std::function<bool()> may_close;
};

class WindowShell {
 public:
  WindowShell(app_context::ApplicationContext context, desktop::CommandRouter& router, ShellOptions options);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Creates the window "main" from its entry of the window list when that
  // entry has create-at-start on: shown, focused, loading its page. Fails with
  // the cause when there is no such window to create.
  [[nodiscard]] std::expected<void, std::string> create_windows();

  // Shows the window "main" and gives it the focus; callable from any thread.
  void show_main_window();

  // Sends one event to the page; callable from any thread. The router's event
  // channel is connected here for the shell's lifetime: every event a command
  // or background job emits reaches the page (dropped while no page is shown).
  void emit(std::string event, std::string payload_json);

  // The report of the smoke run: the printed lines, or none yet.
  [[nodiscard]] int exit_status() const noexcept { return exit_status_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int exit_status_ = 0;
  friend struct Impl;
};

}  // namespace zelvane::window
