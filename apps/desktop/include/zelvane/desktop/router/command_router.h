#pragma once
// The invoke handler: the one entry through which the window (or a headless
// caller) routes every command. See app_state.h for the vocabulary.
//
// invoke() matches the name exactly (byte for byte, 4 to 31 bytes) in the table.
// A synchronous command runs its frame and body on the calling thread and has
// answered when invoke() returns; an asynchronous one is spawned on the runtime
// and answers later from a runtime thread. An unknown name is not handled:
// invoke() returns false without answering and the caller answers
// "Command NAME not found" (call() does so itself).
//
// Thread-safe: manage() may run on a start-up thread while calls arrive; a call
// that needs the state before it is registered is refused by its frame.

#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>

#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/desktop/router/command_message.h"
#include "zelvane/desktop/router/command_table.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/jobs/background_jobs.h"

namespace zelvane::desktop {

struct AppState;

class CommandRouter {
 public:
  explicit CommandRouter(std::span<const RoutedCommand> table = routed_commands());
  ~CommandRouter();
  CommandRouter(const CommandRouter&) = delete;
  CommandRouter& operator=(const CommandRouter&) = delete;

  // Registers the one AppState; a second registration is refused (false).
  bool manage(std::shared_ptr<AppState> state);
  [[nodiscard]] std::shared_ptr<AppState> managed_state() const;

  // The row of `name`, hashed over the table's names (the first row of a
  // name listed twice); allocates nothing.
  [[nodiscard]] const RoutedCommand* find(std::string_view name) const noexcept;

  // Routes one message; `respond` is called exactly once when true is returned
  // and never when false is returned.
  bool invoke(CommandMessage message, Responder respond);

  // Routes one message and waits for its answer, as a headless shell: an unknown
  // name answers "Command NAME not found".
  [[nodiscard]] CommandAnswer call(CommandMessage message);
  [[nodiscard]] CommandAnswer call(std::string_view name, JsonValue payload);

  // Created on first use and joined when the router ends.
  [[nodiscard]] AsyncRuntime& runtime();
  // Events to the page, and the jobs that outlive their command.
  [[nodiscard]] jobs::EventEmitter& events() noexcept { return events_; }
  [[nodiscard]] jobs::BackgroundJobs& background_jobs() noexcept { return jobs_; }
  // Waits for the asynchronous commands spawned so far and then for the
  // background jobs, at most `timeout` for the jobs; false when it ran out.
  [[nodiscard]] bool wait_for_background(std::chrono::steady_clock::duration timeout);
  // The file opener and message dialog of the desktop (the window installs
  // its own dialog; headless callers their fakes). Set before calls arrive.
  void set_desktop_services(DesktopServices services) { desktop_ = std::move(services); }
  [[nodiscard]] const DesktopServices& desktop_services() const noexcept { return desktop_; }

 private:
  std::span<const RoutedCommand> table_;
  std::unordered_map<std::string_view, const RoutedCommand*> by_name_;  // views into table_
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
  jobs::EventEmitter events_;
  jobs::BackgroundJobs jobs_;
  DesktopServices desktop_ = default_desktop_services();
  std::once_flag runtime_once_;
  std::unique_ptr<AsyncRuntime> runtime_;  // last member: joined before the rest goes
};

}  // namespace zelvane::desktop
