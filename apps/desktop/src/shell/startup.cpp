/*
 * Brings the desktop program from its first folder lookup to running local servers, and stops
 * those servers at exit. prepare_setup() gathers folders, settings and key vault into a handover,
 * setup_render_queue() supplies its queue, and start_local_services() turns it into the AppState
 * registered with the router, where server threads and exit handlers find it. setup_app() runs
 * that last step on a detached thread; run_headless_startup() runs it on the caller's thread and
 * starts no servers. Startup and exit meet in one atomic flag and in the locked sidecar slots.
 */
#include "zelvane/desktop/shell/startup.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "zelvane/ai_clients/server_health.h"
#include "zelvane/base/check.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/export_jobs/export_media.h"
#include "zelvane/export_jobs/render_queue.h"
#include "zelvane/local_ai/archive_extract.h"
#include "zelvane/local_ai/download_support.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/sidecar_launch.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// Set by request_shutdown() and not cleared here. The startup threads poll it between slow steps,
// so a request takes effect at the next check rather than at once.
std::atomic<bool> g_shutdown{false};

void out_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}
void err_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as present.
bool path_or_link_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A thread that cannot be started stops the program.
void start_detached(std::function<void()> body) {
  if (auto started = jobs::run_with_stack(kStartupThreadStack, std::move(body), false); !started) {
    err_line(fmt::format("[quorval] failed to spawn thread: {}\n", started.error()));
    std::abort();
  }
}

std::shared_ptr<AppState> registered_state(StartupShell& shell) {
  auto state = shell.router().managed_state();
  ZELVANE_CHECK(state != nullptr);  // the server threads start only after registration
  return state;
}

// Keys of the legacy file that the current settings lack are added; its two
// switches win; provider and preference stay.
void merge_legacy(AppConfig& current, const AppConfig& legacy) {
  // A legacy key is taken only when it is not empty and its service has neither a plain nor a
  // sealed key yet. A service whose current key is sealed therefore keeps it, even though api_keys
  // has no entry for it.
  for (const auto& [service, key] : legacy.api_keys) {
    if (!key.empty() && !current.api_keys.contains(service) && !current.sealed_api_keys.contains(service)) {
      current.api_keys.emplace(service, key);
    }
  }
  current.local_tts_enabled = legacy.local_tts_enabled;
  current.local_image_gen_enabled = legacy.local_image_gen_enabled;
}

// Sleeps before each request: 90 rounds of 2 seconds give the server about three minutes, plus the
// time the requests take. A failed request counts like a model that is not loaded yet, and running
// out of rounds ends the wait without a message.
void preload_local_models(std::uint16_t port, AppState& state) {
  for (int attempt = 0; attempt < 90; ++attempt) {
    state.machine.sleep(std::chrono::seconds(2));
    if (shutdown_requested()) return;
    if (auto health = fetch_health_status(port); health && health->text_model_loaded) {
      ai_clients::mark_models_loaded(state.models_loaded);
      out_line("[quorval] Local AI models loaded\n");
      return;
    }
  }
}

// Records a started server in its slot; stops it there at once when the exit
// came while it started. True when it stays.
bool record_sidecar(local_ai::SidecarSlot& slot, std::unique_ptr<local_ai::SidecarProcess> child,
                    std::string_view started_line) {
  auto held = slot.lock();
  if (!held) return false;
  **held = std::move(child);  // an earlier child's handles are released, the process left alone
  out_line(std::string(started_line));
  // The flag is read after the child is stored and while the slot is still held.
  // on_exit_requested() sets the flag before it empties the slots, so either its stop finds the
  // child here, or it passed earlier and this check sees the flag. Checking before storing would
  // leave a gap between the two.
  if (shutdown_requested()) {
    local_ai::stop_sidecar(std::move(**held), slot.name());
    return false;
  }
  return true;
}

// Temporary videos of exports that ended with an earlier process; nothing
// has been exported yet in this one.
void remove_stale_export_files(const app_folders::EnvLookup& env) {
  auto cache = app_folders::app_cache_dir(env);
  if (!cache) return;
  const fs::path temp = process::private_temp_dir_in(*cache);
  if (const std::size_t removed = export_jobs::remove_stale_export_videos(temp); removed > 0) {
    err_line(fmt::format("[quorval] Removed {} stale export video(s) from {}\n", removed, process::path_text(temp)));
  }
}

// What a run killed while saving or unpacking left: temporary siblings of the
// settings, the key file and the queue, and staging folders of model archives.
// Nothing of this process is being written yet.
void remove_leftovers_of_killed_runs(const SetupPaths& paths) {
  std::size_t removed = 0;
  // Folders that could not be resolved are empty paths and are skipped.
  for (const fs::path& folder :
       {paths.folders.config_dir, paths.folders.data_dir, paths.folders.local_data_dir, paths.models_dir}) {
    if (!folder.empty()) removed += base::remove_stale_temporaries(folder);
  }
  for (const fs::path& folder : {paths.models_dir, paths.models_dir.parent_path()}) {
    if (!folder.empty()) removed += local_ai::remove_stale_staging(folder);
  }
  if (removed > 0)
    err_line(fmt::format("[quorval] Removed {} leftover(s) of an interrupted save or install\n", removed));
}

}  // namespace

void request_shutdown() noexcept { g_shutdown.exchange(true); }
bool shutdown_requested() noexcept { return g_shutdown.load(); }

// A fresh runtime description is taken from the state for each spawn. Any kind other than
// inference starts the media server.
std::expected<std::unique_ptr<local_ai::SidecarProcess>, std::string> StartupShell::spawn_sidecar(SidecarKind kind,
                                                                                                  AppState& state) {
  const local_ai::Runtime runtime = local_ai_runtime(state);
  return kind == SidecarKind::inference ? local_ai::spawn_inference_server(runtime)
                                        : local_ai::spawn_media_server(runtime);
}

// One server covers both speech and image generation, so either switch is enough to start it at
// launch.
bool media_server_at_launch(const AppConfig& config) {
  return config.local_tts_enabled || config.local_image_gen_enabled;
}

// Resolves the folders, reads and writes back the settings, picks the models folder and clears
// leftovers, in that order. Only the config folder is required from the start; a missing local
// data folder merely leaves its path empty. Fails with a text when a folder it cannot do without
// is not resolved, while trouble with the settings file is logged and survived.
std::expected<LocalServicesHandover, std::string> prepare_setup(const app_folders::EnvLookup& env,
                                                                std::shared_ptr<ApiKeyVault> key_vault) {
  auto config_dir = app_folders::app_config_dir(env);
  if (!config_dir) return std::unexpected("Failed to resolve app config dir: " + config_dir.error());
  auto data_dir = app_folders::app_data_dir(env);
  LocalServicesHandover handover;
  SetupPaths& paths = handover.paths;
  paths.folders.config_dir = *config_dir;
  if (data_dir) paths.folders.data_dir = *data_dir;
  if (auto local = app_folders::app_local_data_dir(env)) paths.folders.local_data_dir = *local;
  paths.config_path = *config_dir / "config.json";
  paths.legacy_dir = app_folders::models_dir_at_startup(env);
  // A vault passed in is used as it is. Otherwise one is made on the data folder, or on the config
  // folder when the data folder is unknown. It has to exist before the settings are read, since
  // reading them takes the vault.
  if (!key_vault) key_vault = make_system_key_vault(data_dir ? *data_dir : *config_dir);
  handover.key_vault = key_vault;

  auto read = read_app_config_file(paths.config_path, *key_vault);
  if (read.status == ConfigFileRead::Status::unreadable) {
    // Kept aside rather than overwritten by the defaults below.
    const fs::path backup = paths.config_path.string() + ".bak";
    std::error_code ec;
    fs::rename(paths.config_path, backup, ec);
    if (ec) {
      // The file may still hold the user's keys: it stays as found, and the
      // settings of this run live in memory only.
      handover.save_config = false;
      err_line(
          fmt::format("[quorval] {} does not read as settings and could not be moved to {}: {}; "
                      "using the default settings and leaving the file as it is (nothing is saved to it this run)\n",
                      process::path_text(paths.config_path), process::path_text(backup), ec.message()));
    } else {
      err_line(fmt::format("[quorval] {} does not read as settings; moved it to {} and using the default settings\n",
                           process::path_text(paths.config_path), process::path_text(backup)));
    }
  }
  handover.config = std::move(read.config);

  // Earlier versions' file counts only for a first start; afterwards config.json rules.
  const fs::path legacy_config = paths.legacy_dir / "config.json";
  // Only a missing file qualifies: settings that were unreadable and moved aside start from
  // defaults without a merge. The path comparison keeps the file from being merged into itself
  // when both folders are the same. Once the save below succeeds, the next start finds config.json
  // and skips this step.
  if (read.status == ConfigFileRead::Status::missing && legacy_config != paths.config_path &&
      path_or_link_exists(legacy_config)) {
    merge_legacy(handover.config, load_app_config(legacy_config, *key_vault));
  }

  // The settings are written on every start that may save, changed or not. A failed write is
  // logged and the run goes on with the settings in memory.
  if (handover.save_config) {
    if (auto saved = save_app_config(paths.config_path, handover.config, *key_vault); !saved) {
      err_line(fmt::format("[quorval] Could not persist config at {}: {}\n", process::path_text(paths.config_path),
                           saved.error()));
    }
  }

  // An existing legacy models folder wins over the data folder, so models already there stay in
  // use.
  if (path_or_link_exists(paths.legacy_dir / "models")) {
    paths.models_dir = paths.legacy_dir / "models";
  } else {
    // An unresolved data folder becomes an error only here, where nothing else can hold the
    // models.
    if (!data_dir) return std::unexpected("Failed to resolve app data dir: " + data_dir.error());
    paths.models_dir = *data_dir / "models";
  }
  // The cleanup needs models_dir settled, and it has to finish before the render queue and the
  // server threads start, because these may write files of their own.
  remove_stale_export_files(env);
  remove_leftovers_of_killed_runs(paths);
  out_line(fmt::format("[quorval] Config: {} | Models: {}\n", process::path_text(paths.config_path),
                       process::path_text(paths.models_dir)));
  // Without a local data folder the path stays empty, and setup_render_queue() then passes no
  // store to the restore.
  if (!paths.folders.local_data_dir.empty()) paths.queue_file = paths.folders.local_data_dir / "render-queue.json";
  return handover;
}

// Builds the queue from the jobs and the store path that the restore hands back, not from the path
// passed in. Without start_dispatcher the queue is only created, and no thread is started here to
// work on it.
std::shared_ptr<export_jobs::RenderQueue> setup_render_queue(StartupShell& shell, const SetupPaths& paths,
                                                             bool start_dispatcher) {
  std::optional<fs::path> store;
  if (!paths.queue_file.empty()) store = paths.queue_file;
  export_jobs::RestoredQueue restored = export_jobs::restore_render_queue(std::move(store), base::unix_seconds_now());
  auto queue =
      std::make_shared<export_jobs::RenderQueue>(std::move(restored.jobs), std::move(restored.store_path),
                                                 export_jobs::queue_export_runner(&export_jobs::run_export_job));
  if (start_dispatcher) {
    jobs::EventEmitter& events = shell.router().events();  // the router lives as long as the shell
    auto started = export_jobs::start_render_queue_dispatcher(queue, [&events](const export_jobs::RenderJobView& view) {
      export_jobs::emit_render_queue_update(events, view);
    });
    if (!started) {
      err_line(fmt::format("[quorval] failed to spawn thread: {}\n", started.error()));
      std::abort();
    }
  }
  return queue;
}

// The window is shown before the services are up, so managed_state() can still be null while it is
// visible. The detached threads keep the shell by reference, and it must therefore outlive them.
std::expected<void, std::string> setup_app(StartupShell& shell) {
  auto handover = prepare_setup(shell.environment());
  if (!handover) return std::unexpected(std::move(handover).error());
  handover->render_queue = setup_render_queue(shell, handover->paths, true);
  shell.show_main_window();
  start_detached([&shell] { main_window_watchdog(shell); });
  // std::function needs a copyable callable; the shared pointer provides that without copying the
  // handover itself.
  start_detached([&shell, owned = std::make_shared<LocalServicesHandover>(std::move(*handover))]() mutable {
    start_local_services(shell, std::move(*owned), true);
  });
  return {};
}

// Chooses the ports first, since both the manifest and the state carry them, and takes the
// handover apart by moving its parts into the state. With start_servers false it ends once the
// state is registered.
void start_local_services(StartupShell& shell, LocalServicesHandover handover, bool start_servers) {
  out_line("[quorval] Orphan sidecar sweep skipped; relying on canonical-port reuse + health checks instead.\n");
  const LocalPorts ports = choose_local_ports([&shell](std::uint16_t port) { return shell.health_answers(port); });
  const auto env = shell.environment();

  const std::string model_api = local_ai::model_distribution_api_base(env);
  if (!handover.paths.folders.config_dir.empty()) {
    auto manifest = write_local_services_manifest(handover.paths.folders.config_dir, ports, model_api);
    if (manifest) {
      out_line(fmt::format("[quorval] Local services manifest: inference={} media={} ({})\n", ports.inference,
                           ports.media, process::path_text(*manifest)));
    } else {
      err_line(fmt::format("[quorval] Could not write local-services manifest: {}\n", manifest.error()));
    }
  }
  // An exit requested by now leaves no state registered and no server started.
  if (shutdown_requested()) return;

  // Read here because handover.config is moved away a few lines below.
  const bool media_at_launch = media_server_at_launch(handover.config);
  AppStateSettings settings;
  settings.models_dir = std::move(handover.paths.models_dir);
  settings.config_path = std::move(handover.paths.config_path);
  settings.config = std::move(handover.config);
  settings.save_config = handover.save_config;
  settings.inference_port = ports.inference;
  settings.media_port = ports.media;
  settings.image_sidecar_port = ports.image_sidecar;
  settings.key_vault = std::move(handover.key_vault);
  settings.render_queue = std::move(handover.render_queue);
  auto state = std::make_shared<AppState>(std::move(settings));
  // Set before manage() publishes the state to other threads.
  state->machine.env = env;
  shell.router().manage(std::move(state));
  if (!start_servers) return;

  start_detached([&shell] { inference_server_thread(shell); });
  if (media_at_launch) {
    start_detached([&shell] { media_server_thread(shell); });
  } else {
    out_line(
        "[quorval] Media server not started at launch (local TTS/image-gen disabled); it will be spawned on first "
        "use.\n");
  }
}

// Waits for the models only when the launch returned true, which means that this process started
// the server and kept it.
void inference_server_thread(StartupShell& shell) {
  if (!launch_inference_server(shell)) return;
  auto state = registered_state(shell);
  preload_local_models(state->inference_port, *state);
}

// Checks the installed models, then looks for a server already answering on the port, and spawns
// one only when there is none. False covers failure, shutdown and reuse alike; for a reused server
// the loaded mark is set from this single answer.
bool launch_inference_server(StartupShell& shell) {
  auto state = registered_state(shell);
  const auto env = shell.environment();
  if (!local_ai::base_models_installed(state->models_dir, env)) {
    err_line(fmt::format("[quorval] Gemma 4 E2B v11 not fully installed at {}. User will be prompted.\n",
                         process::path_text(state->models_dir)));
    local_ai::log_base_models_missing(state->models_dir, env);
    return false;
  }
  if (auto health = fetch_health_status(state->inference_port)) {
    out_line(fmt::format("[quorval] Reusing inference server already on port {}\n", state->inference_port));
    if (health->text_model_loaded) {
      ai_clients::mark_models_loaded(state->models_loaded);
      out_line("[quorval] Local AI models loaded\n");
    }
    return false;
  }
  // The health request may have taken a while, so the flag is read again right before the spawn.
  // record_sidecar() covers an exit that arrives during the spawn itself.
  if (shutdown_requested()) return false;
  auto child = shell.spawn_sidecar(SidecarKind::inference, *state);
  if (!child) {
    err_line(fmt::format("[quorval] Failed to start inference server: {}\n", child.error()));
    return false;
  }
  return record_sidecar(state->inference_server, std::move(*child),
                        fmt::format("[quorval] Inference server started on port {}\n", state->inference_port));
}

// Takes the same path as the inference launch, but without a check for installed models and
// without waiting for any to load.
void media_server_thread(StartupShell& shell) {
  auto state = registered_state(shell);
  if (shell.health_answers(state->media_port)) {
    out_line(fmt::format("[quorval] Reusing media server already on port {}\n", state->media_port));
    return;
  }
  if (shutdown_requested()) return;
  auto child = shell.spawn_sidecar(SidecarKind::media, *state);
  if (!child) {
    err_line(fmt::format("[quorval] Failed to start media server: {}\n", child.error()));
    return;
  }
  (void)record_sidecar(state->media_server, std::move(*child),
                       fmt::format("[quorval] Media server started on port {}\n", state->media_port));
}

// Shows the window once more after 8 seconds, without asking whether it is already visible.
void main_window_watchdog(StartupShell& shell) {
  std::this_thread::sleep_for(std::chrono::seconds(8));
  shell.show_main_window();
}

std::expected<void, std::string> run_headless_startup(StartupShell& shell, bool start_dispatcher) {
  // Changing environment variables while other threads read them is unsafe in the C library, so
  // this comes before the dispatcher thread is started.
  publish_tool_environment();
  auto handover = prepare_setup(shell.environment());
  if (!handover) return std::unexpected(std::move(handover).error());
  handover->render_queue = setup_render_queue(shell, handover->paths, start_dispatcher);
  start_local_services(shell, std::move(*handover), false);
  return {};
}

void on_exit_requested(StartupShell& shell) noexcept {
  // The flag goes first so that a server still starting is stopped by its own thread. If no state
  // is registered yet, the flag alone holds back later spawns.
  request_shutdown();
  if (auto state = shell.router().managed_state()) stop_all_sidecars(*state);
}

// True means the window may close. That is the answer at once when no state or no running export
// exists; otherwise the user decides, and "Keep working" gives false.
bool confirm_window_close(StartupShell& shell, MessageDialog& dialog, std::chrono::milliseconds wait) {
  const auto state = shell.router().managed_state();
  if (!state || !state->render_queue->has_running_job()) return true;
  const DialogRequest question{std::string(kCloseDuringExportTitle), std::string(kCloseDuringExportMessage),
                               DialogKind::Warning, "Quit", "Keep working"};
  if (!dialog.ask(question)) return false;
  // The deadline counts from the user's answer, so time spent in the dialog does not shorten the
  // wait. A timeout or an error is only logged: once the user chose to quit, the window closes
  // either way.
  const auto ended = state->render_queue->suspend_for_exit(std::chrono::steady_clock::now() + wait);
  if (!ended || !*ended) {
    std::fprintf(stderr, "[render-queue] the running export did not stop within %lld ms: %s\n",
                 static_cast<long long>(wait.count()), ended ? "still running" : ended.error().c_str());
    std::fflush(stderr);
  }
  return true;
}

// Whichever exit handler runs second finds slots already emptied by the first, so calling both is
// harmless.
void on_window_destroyed(StartupShell& shell) noexcept {
  if (auto state = shell.router().managed_state()) stop_all_sidecars(*state);
}

}  // namespace zelvane::desktop
