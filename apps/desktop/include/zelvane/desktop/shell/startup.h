#pragma once
// The program's start-up and shutdown, callable by the window executable and,
// without window, watchdog or server threads, by `zelvane-dev invoke --startup`.
//
// The window executable calls, in this order:
//   1. publish_tool_environment()             main thread, before any other thread
//   2. run_with_stack(kContextThreadStack, ...)  builds the application context;
//                                             on failure print the error and exit
//   3. setup_app(shell)                       main thread, once the event loop is
//                                             ready and the window "main" exists;
//                                             a failure's text stops the program
//   4. on_exit_requested(shell)               on the exit request and on the exit
//      on_window_destroyed(shell)             when a window is destroyed
// Headless: run_headless_startup(shell) does 1 and 3 without threads and then
// the local-services steps up to registration on the calling thread.
//
// setup_app: reads config.json (a file that does not read as settings is first
// renamed to config.json.bak, replacing an earlier one, with a line on standard
// error; when that rename fails the file is left as found and nothing writes
// config.json for the rest of the run, see AppState::save_config), merges the
// legacy config.json only when no config.json was found, writes the settings
// back, chooses the models folder, removes the stale export videos of the
// private temporary folder under the cache folder (export_jobs::remove_stale_export_videos;
// a line on standard error when any went), prints the Config line, shows the
// window, then starts the watchdog (8 s) and the local-services thread (2 MiB
// stacks). That thread prints its lines, chooses the ports (keeping a canonical
// port whose /health answers), writes
// local-services.json, builds and registers AppState unless shutdown was
// requested, and starts the server threads.
//
// Between the models folder and the window, the setup hook restores the render
// queue from SetupPaths::queue_file (export_jobs::restore_render_queue), starts its
// dispatcher with "render-queue:update" going to the router's events, and
// hands the queue on to AppState (a restored queued job may start before
// AppState is registered).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/desktop/shell/app_config.h"
#include "zelvane/desktop/shell/local_services.h"
#include "zelvane/desktop/shell/tool_lookup.h"
#include "zelvane/jobs/job_thread.h"

namespace zelvane::export_jobs {
class RenderQueue;
}  // namespace zelvane::export_jobs
#include "zelvane/local_ai/sidecar_slot.h"

namespace zelvane::desktop {

class CommandRouter;
class MessageDialog;
struct AppState;

inline constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;
inline constexpr std::size_t kStartupThreadStack = std::size_t{2} << 20;

// The process-wide exit flag: set once on the exit request or the exit, never reset.
void request_shutdown() noexcept;
[[nodiscard]] bool shutdown_requested() noexcept;

enum class SidecarKind { inference, media };

// What the start-up needs of the window shell. It must outlive every start-up
// thread (in practice: the process).
class StartupShell {
 public:
  virtual ~StartupShell() = default;
  // The router that AppState is registered with.
  [[nodiscard]] virtual CommandRouter& router() = 0;
  // Shows the window "main" and gives it the focus; any thread (a shell queues
  // the requests to its event loop). Failures and a missing window are ignored.
  virtual void show_main_window() {}
  // Starts a local AI server for `state` on its port; the default is
  // local_ai::spawn_inference_server or spawn_media_server.
  [[nodiscard]] virtual std::expected<std::unique_ptr<local_ai::SidecarProcess>, std::string> spawn_sidecar(
      SidecarKind kind, AppState& state);
  // The environment the start-up reads (HOME, XDG_*, MODEL_DISTRIBUTION_API, ...).
  [[nodiscard]] virtual app_folders::EnvLookup environment() { return app_folders::process_environment(); }
  // The health check of a loopback port.
  [[nodiscard]] virtual bool health_answers(std::uint16_t port) { return probe_health(port); }
};

struct SetupPaths {
  app_folders::AppFolders folders;
  std::filesystem::path config_path;  // config_dir / "config.json"
  std::filesystem::path legacy_dir;   // home / ".cache/quorval"
  std::filesystem::path models_dir;
  std::filesystem::path queue_file;  // local_data_dir / "render-queue.json"
};

// What the setup hook hands to the local-services thread.
struct LocalServicesHandover {
  SetupPaths paths;
  AppConfig config;
  // False when config.json did not read as settings and could not be set
  // aside: it is never written this run (the settings live in memory only).
  bool save_config = true;
  std::shared_ptr<ApiKeyVault> key_vault;
  std::shared_ptr<export_jobs::RenderQueue> render_queue;  // null: AppState's own empty queue
};

// Steps of the setup hook up to the render queue: folders, configuration
// (read, set aside when damaged, legacy merge, write back), models folder,
// stale export videos, the Config line. Fails with "Failed to resolve app
// config dir: " or "Failed to resolve app data dir: " and the cause.
[[nodiscard]] std::expected<LocalServicesHandover, std::string> prepare_setup(
    const app_folders::EnvLookup& env, std::shared_ptr<ApiKeyVault> key_vault = nullptr);

// The render queue restored from `paths.queue_file` (none when empty), run by
// export_jobs::run_export_job; its dispatcher started when `start_dispatcher` (a dispatcher
// that cannot start stops the program, like the other start-up threads).
[[nodiscard]] std::shared_ptr<export_jobs::RenderQueue> setup_render_queue(StartupShell& shell, const SetupPaths& paths,
                                                                           bool start_dispatcher);

// The whole setup hook for the window (threads included).
[[nodiscard]] std::expected<void, std::string> setup_app(StartupShell& shell);

// The local-services thread's body. `start_servers` false stops after the
// registration (no server thread).
void start_local_services(StartupShell& shell, LocalServicesHandover handover, bool start_servers);

// Thread bodies, each looking AppState up in the shell's router (fatal when
// absent: they start only after registration). The inference thread is
// launch_inference_server, then, when that started and stored a server, the
// preload (polls /health every 2 s through AppState::machine, at most 90 times).
void inference_server_thread(StartupShell& shell);
void media_server_thread(StartupShell& shell);
// The inference thread's steps up to storing the child: true when a server was
// started and stays in its slot.
[[nodiscard]] bool launch_inference_server(StartupShell& shell);
// Whether the media server starts with the program: local narration or local
// image generation is switched on.
[[nodiscard]] bool media_server_at_launch(const AppConfig& config);
void main_window_watchdog(StartupShell& shell);

// zelvane-dev's start-up: tool environment, prepare_setup, the render queue
// (its dispatcher only when `start_dispatcher`) and start_local_services
// without the other threads. Fails as prepare_setup.
[[nodiscard]] std::expected<void, std::string> run_headless_startup(StartupShell& shell, bool start_dispatcher = true);

// The window asks to close: true when it may. While an export runs the
// dialog asks first ("Quit" or "Keep working"); on "Quit" the running exports
// stop for the exit (export_jobs::RenderQueue::suspend_for_exit: their partial files go,
// they stay queued for the next start), waited for at most `wait`. With no
// AppState registered yet there is no export to ask about.
[[nodiscard]] bool confirm_window_close(StartupShell& shell, MessageDialog& dialog, std::chrono::milliseconds wait);

inline constexpr std::string_view kCloseDuringExportTitle = "Export in progress";
inline constexpr std::string_view kCloseDuringExportMessage =
    "An export is still running. If you quit now, its unfinished file is removed and the export starts again the "
    "next time Zelvane opens.";

// Exit request or exit: sets the flag, then stops the sidecars when AppState is registered.
void on_exit_requested(StartupShell& shell) noexcept;
// A window was destroyed: stops the sidecars when AppState is registered.
void on_window_destroyed(StartupShell& shell) noexcept;

}  // namespace zelvane::desktop
