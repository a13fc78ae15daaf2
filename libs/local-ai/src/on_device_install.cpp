/*
 * Installs what on-device AI needs in phases: the Python runtime and the engine, the base models,
 * the Python packages, then the legacy adapters. The base models must succeed; trouble in the
 * other phases is logged as a warning and the install goes on. At the end the models, the runtime
 * and the engine are looked for once more, and that check decides the result. The adapters take
 * their own path: ask the service for an address, stream the archive, check its digest, unpack it.
 */
#include <fmt/format.h>

#include "download_steps.h"
#include "zelvane/base/utf8.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/local_ai/archive_extract.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/model_service.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_launch.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/url.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kAdaptersArchive = "quorval-models-v1.tar.zst";
constexpr std::string_view kAdaptersFolder = "tessary_workflow_lfm2";
constexpr auto kAdaptersLimit = 600s;
constexpr std::size_t kKeptChildError = 64 * 1024;

void warn(std::string_view text) { print_quorval_line(text); }

// Asked again at the end of the install, because runtime_phase only warns when its download fails.
bool python_runtime_ready(const DownloadRun& run, const fs::path& models) {
  auto row = find_local_model("python_runtime", run.machine);
  return row && is_local_model_installed(models, *row, run.machine.env);
}

// A runtime row fetched unless `present`; its failures are warnings.
void runtime_phase(const DownloadRun& run, const fs::path& models, bool present, std::string_view phase,
                   std::string_view id, std::string_view what) {
  if (present) return;
  emit_download_progress(run.events, phase, 0);
  auto row = find_local_model(id, run.machine);
  if (!row) return warn(fmt::format("{} unavailable: {}", what, row.error()));
  if (auto fetched = download_local_model_archive(run, models, *row); !fetched) {
    warn(fmt::format("{} download failed: {}", what, fetched.error()));
  }
}

// Child output need not be valid UTF-8, and the size limit may cut a character in two, so it is
// decoded leniently before it goes into a message.
std::string trimmed_child_error(const std::string& err) {
  return std::string(base::trim_white_space(base::lossy_utf8(err, base::Utf8Replacement::maximal_subpart)));
}

// Nothing when the dependencies are present or the phase has nothing to do;
// else the warning's text.
std::optional<std::string> install_python_dependencies(const DownloadRun& run, const fs::path& models) {
  // Must run after the runtime phase, which may have just put the interpreter there.
  const auto interpreter = find_python_runtime(models, run.machine.env);
  if (!interpreter) return "No Python runtime available";
  const fs::path resources = resources_dir();
  const fs::path requirements = resources / "requirements.txt";
  if (!path_exists(requirements)) return std::nullopt;

  process::SpawnRequest check;
  check.program = *interpreter;
  // Exit status 0 means that all three packages import, and pip is not needed. Another status
  // leads on to the install; only a failure to run the check at all ends here with a warning.
  check.args = {"-c", "import fastapi, faster_whisper, transformers"};
  process::CaptureOptions quiet;
  quiet.stdout_limit = kKeptChildError;
  quiet.stderr_limit = kKeptChildError;
  auto imported = process::run_and_capture(std::move(check), quiet);
  if (!imported) return "Failed to check Python deps: " + imported.error();
  if (imported->status.success()) return std::nullopt;

  // Tested after the imports: a system interpreter that already has the packages is accepted, but
  // pip is not run against it.
  if (!is_python_venv(*interpreter)) {
    return fmt::format("no Python virtual environment at {} — refusing to install into the system interpreter ({})",
                       process::path_text(resources / ".venv"), *interpreter);
  }
  const fs::path lock = resources / "requirements.lock";
  // Only hash-pinned lists are installed: an unpinned one would run whatever the index serves.
  if (!path_exists(lock)) return "refusing to install unpinned dependencies from " + process::path_text(requirements);
  auto index = package_index_base(run.machine.env);
  if (!index) return std::move(index).error();

  process::SpawnRequest pip;
  pip.program = *interpreter;
  // --require-hashes makes pip refuse a package without a matching hash, --only-binary :all: keeps
  // it from running the build code of source packages, and --no-input keeps it from waiting for
  // typed input.
  pip.args = {"-m",
              "pip",
              "install",
              "--no-input",
              "--disable-pip-version-check",
              "--require-hashes",
              "--only-binary",
              ":all:",
              "--index-url",
              *index + "/simple",
              "-r",
              process::path_text(lock)};
  // --index-url overrides PIP_INDEX_URL, but PIP_EXTRA_INDEX_URL would still add a second index,
  // so both are taken out of the child's environment.
  pip.env_remove = {"PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL"};
  auto installed = process::run_and_capture(std::move(pip), quiet);
  if (!installed) return "Failed to install Python deps: " + installed.error();
  if (!installed->status.success()) return "pip install failed: " + trimmed_child_error(installed->err);
  return std::nullopt;
}

// Returns the archive's address and passes its digest back through the parameter, which is written
// only when the address is accepted.
std::expected<std::string, std::string> adapters_address(const std::string& base, std::optional<std::string>& digest) {
  const DownloadClient service = reaching(plain_client(), base);
  auto reply = fetch_service_address(service, base + "/models/download-url");
  if (!reply) {
    const ServiceFailure& f = reply.error();
    switch (f.kind) {
      case ServiceFailure::Kind::not_sent:
        return std::unexpected(fmt::format("Failed to reach API server ({}): {}", base, f.text));
      case ServiceFailure::Kind::status:
        return std::unexpected(
            fmt::format("API returned HTTP {} from {}/models/download-url", net::status_with_phrase(f.status), base));
      case ServiceFailure::Kind::unreadable: return std::unexpected("Failed to parse API response: " + f.text);
    }
  }
  if (!reply->url) return std::unexpected(std::string("API response missing 'url' field"));
  // The address comes from the reply and not from configuration, so it must pass the reach of the
  // service client before it is used.
  if (auto allowed = require_download_address(*reply->url, service.reach); !allowed) {
    return std::unexpected(allowed.error());
  }
  digest = reply->sha256 ? pinned_digest(*reply->sha256) : std::nullopt;
  return std::move(*reply->url);
}

// Nothing, or the reason the legacy adapters were skipped.
std::expected<void, std::string> install_legacy_adapters(const DownloadRun& run, const fs::path& models,
                                                         const std::string& base) {
  std::optional<std::string> pinned;
  auto url = adapters_address(base, pinned);
  if (!url) return std::unexpected(std::move(url).error());
  print_quorval_line("Downloading legacy adapters from: " + net::url_for_messages(*url));
  auto client = model_download_client();
  if (!client) return std::unexpected(std::move(client).error());
  client->whole_limit = kAdaptersLimit;
  client->reach = net::base_reach(base);
  client->cancelled = run.cancelled;

  const fs::path archive = models / kAdaptersArchive;
  Sha256 digest;
  std::uint64_t total = 0;
  StreamOptions options;
  options.digest = &digest;
  // Runs when the reply's head has arrived, so a request that gets no answer leaves the old
  // archive and folder alone. After this step the old adapters are gone even if the transfer then
  // fails.
  options.open = [&](const net::ResponseHead& head) {
    remove_quietly(archive);
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link in the folder's place is found
    // and removed too.
    if (fs::exists(fs::symlink_status(models / kAdaptersFolder, ec))) fs::remove_all(models / kAdaptersFolder, ec);
    total = head.content_length().value_or(0);
    return FileOpening::truncate;
  };
  options.progress = [&](std::uint64_t received) {
    // Maps the transfer onto 95 to 99: 500 of 1000 bytes give 95 + 500 * 4 / 1000 = 97, and all of
    // them give 99. Without a content length the total stays 0, and the test then prevents a
    // division by zero and sends no event.
    if (total != 0)
      run.events.emit("download:progress", std::to_string(95 + std::min<std::uint64_t>(4, received * 4 / total)));
  };
  auto streamed = stream_to_file(*client, *url, archive, options);
  if (!streamed) {
    const StreamFailure& f = streamed.error();
    switch (f.kind) {
      case StreamFailure::Kind::not_sent: return std::unexpected("Connection failed: " + f.text);
      case StreamFailure::Kind::status:
        return std::unexpected("Server returned HTTP " + net::status_with_phrase(f.head.status));
      case StreamFailure::Kind::open: return std::unexpected("Failed to create archive file: " + f.text);
      case StreamFailure::Kind::write: return std::unexpected("Failed to write chunk: " + f.text);
      case StreamFailure::Kind::stream: return std::unexpected("Download stream error: " + f.text);
    }
  }
  // Checked before unpacking, so nothing from a rejected archive is extracted.
  if (auto checked = check_archive_digest(kAdaptersArchive, pinned, digest.finish()); !checked) {
    remove_quietly(archive);
    return std::unexpected(std::move(checked).error());
  }
  emit_null_event(run.events, "download:extracting");
  auto extracted = extract_model_archive(archive, models, std::string(kAdaptersFolder), ArchiveLinks::none);
  // Removed before the result is looked at, so the archive goes after a failed unpacking too.
  remove_quietly(archive);
  if (!extracted) return extracted;
  return ensure_adapter_config(models);
}

}  // namespace

std::expected<std::string, std::string> install_on_device_ai(const DownloadRun& run, const fs::path& models) {
  const app_folders::EnvLookup& env = run.machine.env;
  // Settled first although only the adapters use it: a bad setting fails before the folder is made
  // or anything is fetched.
  auto base = model_service_base(env);
  if (!base) return std::unexpected(std::move(base).error());
  std::error_code ec;
  fs::create_directories(models, ec);
  if (ec) return std::unexpected("Failed to create model directory: " + ec.message());

  // The runtime comes before python_deps, which needs its interpreter.
  runtime_phase(run, models, python_runtime_ready(run, models), "ai_runtime", "python_runtime", "On-device AI runtime");
  runtime_phase(run, models, find_llama_server(models, env), "ai_engine", "llama_runtime", "On-device AI engine");

  emit_download_progress(run.events, "base_models", 5);
  if (auto fetched = download_base_models(run, models); !fetched) return std::unexpected(std::move(fetched).error());

  emit_download_progress(run.events, "python_deps", 92);
  if (auto warning = install_python_dependencies(run, models)) {
    warn(fmt::format("Python deps warning (non-fatal): {}", *warning));
  }

  emit_download_progress(run.events, "adapters", 95);
  // Adapters already installed are not fetched again; only their config is seen to, and a failure
  // of that does not stop the install.
  if (adapters_installed(models)) {
    (void)ensure_adapter_config(models);
  } else if (auto adapters = install_legacy_adapters(run, models, *base); !adapters) {
    warn("Legacy adapters archive skipped: " + adapters.error());
  }

  if (!base_models_installed(models, env)) {
    log_base_models_missing(models, env);
    return std::unexpected(std::string("On-device AI models did not finish installing. Check your network and retry."));
  }
  // Without these the servers cannot start, whatever the models.
  if (!python_runtime_ready(run, models) || !find_llama_server(models, env)) {
    // Here a runtime or engine that an earlier phase only warned about turns into a failure.
    return std::unexpected(
        std::string("On-device AI runtime did not finish installing. Check your network and retry."));
  }
  // Sent only after both checks, so a listener is not told of completion when the install failed.
  emit_null_event(run.events, "download:complete");
  emit_download_progress(run.events, "complete", 100);
  return std::string("Models installed successfully");
}

}  // namespace zelvane::local_ai
