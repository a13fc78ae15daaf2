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
// The local-services thread of the start-up (startup.h) builds and registers
// it once the loopback ports are chosen; until then commands that take it are
// refused. The paths and ports are set before registration and never change.
// Each shared member sits behind a lock of its own that reports a poisoned state
// by its message; no member lock is held while another is taken. AppState is
// neither copied nor moved; share it by std::shared_ptr.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "zelvane/audio_ml/audio_job_frame.h"
#include "zelvane/cloud_services/production_jobs.h"
#include "zelvane/desktop/editor/editor_history.h"
#include "zelvane/desktop/proxy/proxy_commands.h"
#include "zelvane/desktop/render/preview_cache.h"
#include "zelvane/desktop/shell/api_key_vault.h"
#include "zelvane/desktop/shell/app_config.h"
#include "zelvane/export_jobs/export_job.h"
#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_jobs/export_sink.h"
#include "zelvane/export_jobs/render_queue.h"
#include "zelvane/jobs/job_registry.h"
#include "zelvane/local_ai/machine.h"
#include "zelvane/local_ai/runtime.h"
#include "zelvane/local_ai/sidecar_slot.h"

namespace zelvane::desktop {

struct RenderState;  // render/render_state.h

// Reads a project document into its record with the project-model reader.
[[nodiscard]] std::expected<ProjectRecord, std::string> read_project_record(const JsonValue& project);

inline constexpr std::uint16_t kInferencePort = 8342;
inline constexpr std::uint16_t kMediaPort = 8344;
inline constexpr std::uint16_t kImageSidecarPort = 8346;

// What the start-up hands to a new AppState. The defaults are a fresh state
// without a configuration file: default settings, no paths, the preferred ports.
struct AppStateSettings {
  std::filesystem::path models_dir;
  std::filesystem::path config_path;  // config.json; its folder also holds saved voices
  AppConfig config;
  // False: config.json held settings that could not be set aside at start-up,
  // so nothing writes it this run (save_live_config skips).
  bool save_config = true;
  std::uint16_t inference_port = kInferencePort;
  std::uint16_t media_port = kMediaPort;
  std::uint16_t image_sidecar_port = kImageSidecarPort;
  // Protects the service keys at every save of config.json; null: none, and a
  // save with keys fails.
  std::shared_ptr<ApiKeyVault> key_vault;
  // The render queue the start-up restored; null: an empty queue that is
  // never saved, running through export_jobs::run_export_job (its dispatcher is the
  // caller's to start).
  std::shared_ptr<export_jobs::RenderQueue> render_queue;
};

inline constexpr std::string_view kConfigLockPoisoned = "config lock poisoned";
inline constexpr std::string_view kModelsLoadedLockPoisoned = "models_loaded lock poisoned";
inline constexpr std::string_view kModelDownloadsPoisoned = "model downloads poisoned";
inline constexpr std::string_view kRenderStateLockPoisoned = "render state lock poisoned";

struct AppState {
  explicit AppState(ProjectReader reader = &read_project_record) : AppState(AppStateSettings{}, reader) {}
  explicit AppState(AppStateSettings settings, ProjectReader reader = &read_project_record)
      : models_dir(std::move(settings.models_dir)),
        config_path(std::move(settings.config_path)),
        preview(reader),
        config(std::string(kConfigLockPoisoned), std::move(settings.config)),
        save_config(settings.save_config),
        inference_port(settings.inference_port),
        media_port(settings.media_port),
        image_sidecar_port(settings.image_sidecar_port),
        key_vault(std::move(settings.key_vault)),
        render_queue(settings.render_queue ? std::move(settings.render_queue)
                                           : std::make_shared<export_jobs::RenderQueue>(
                                                 std::vector<export_jobs::RenderJob>{}, std::nullopt,
                                                 export_jobs::queue_export_runner(&export_jobs::run_export_job))) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path models_dir;
  const std::filesystem::path config_path;
  local_ai::SidecarSlot inference_server{"inference server"};
  local_ai::SidecarSlot media_server{"media server"};
  local_ai::SidecarSlot image_sidecar{"image sidecar"};
  HistoryStore history;                    // per project id: EditorHistory
  PreviewCache preview;                    // per project id: project and media paths by revision
  base::PoisonableLock<AppConfig> config;  // the live settings; copy out before writing the file
  // Held by change_live_config from a change to the end of its save, so saves
  // reach config.json in the order their changes were made.
  std::mutex config_save_lock;
  const bool save_config;
  const std::uint16_t inference_port;
  const std::uint16_t media_port;
  const std::uint16_t image_sidecar_port;
  // True once the inference server reported its text model loaded; never set back.
  base::PoisonableLock<bool> models_loaded{std::string(kModelsLoadedLockPoisoned), false};
  const std::shared_ptr<ApiKeyVault> key_vault;
  // Running proxy jobs and their cancel flags (proxy_commands.h).
  jobs::JobRegistry<> proxy_jobs{std::string(kProxyJobsPoisoned)};
  // Running audio jobs (voice changer, stem mix, stem separation) by id.
  jobs::JobRegistry<> audio_ml_jobs{std::string(audio_ml::kAudioJobsPoisoned)};
  // Running model downloads: catalogue rows by their ids, the whole on-device
  // installation as "on_device_ai" (local_ai/model_downloads.h).
  jobs::JobRegistry<> model_downloads{std::string(kModelDownloadsPoisoned)};
  // Production jobs started this run and not ended, with the lock of their
  // status files (cloud_services/production_jobs.h).
  cloud_services::ProductionJobs productions;
  // The preview renderer and its last answer; empty until render_init succeeds.
  base::PoisonableLock<std::shared_ptr<RenderState>> render_state{std::string(kRenderStateLockPoisoned)};
  // What direct exports run; tests put a fake here. The render queue holds
  // its own exporter.
  export_jobs::ExportRunner export_runner = &export_jobs::run_export_job;
  // The export file sink's open files by handle, and the number of the next
  // handle (export_sink.h).
  export_jobs::DiskSinkMap disk_sinks{std::string(export_jobs::kDiskSinksPoisoned)};
  std::atomic<std::uint64_t> disk_sink_counter{0};
  // Direct export jobs by id, finished ones included (export_job.h).
  export_jobs::ExportJobRegistry export_jobs{std::string(export_jobs::kExportJobRegistryPoisoned)};
  // The one render queue (render_queue.h); never null.
  const std::shared_ptr<export_jobs::RenderQueue> render_queue;
  // What the on-device AI runtime asks of this computer (environment, memory
  // and GPU probes, waits); tests put fakes here before registration.
  local_ai::Machine machine;
};

// Writes `copy` (taken from `state.config` under its lock, the lock released)
// to config_path with save_app_config and its messages. Every write of
// config.json after the start-up goes through here: when `state.save_config`
// is false it writes nothing, prints "[quorval] Not saving settings to PATH:
// the file did not read as settings at start-up and was left as found" on
// standard error and fails with that text (no prefix), so no command reports
// as saved what a restart would lose; the live settings stay as they are.
[[nodiscard]] std::expected<void, std::string> save_live_config(const AppState& state, const AppConfig& copy);

// The one road of a command that changes the settings: under
// config_save_lock, `change` runs on the live settings under the configuration
// lock, a copy is taken and the configuration lock released, then the copy is
// saved by save_live_config. config.json thus always ends with the newest
// configuration. A failed save answers its message; the change stays in
// memory. The configuration lock's poisoned message when it is poisoned.
[[nodiscard]] std::expected<void, std::string> change_live_config(AppState& state,
                                                                  const std::function<void(AppConfig&)>& change);

// The on-device runtime's record of this state: its folders, ports and machine.
[[nodiscard]] local_ai::Runtime local_ai_runtime(const AppState& state);

// Stops the inference server, the media server and the image sidecar, in this
// order, one slot lock at a time. Slots already empty print nothing.
void stop_all_sidecars(AppState& state) noexcept;

}  // namespace zelvane::desktop
