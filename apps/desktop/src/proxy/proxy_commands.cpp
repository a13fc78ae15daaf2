/*
 * Answers the commands that look up, switch, generate and cancel media proxies. The generating
 * commands check their input, make a job id, start a detached worker and answer at once, so the
 * answer describes a job that may still be running. Each worker has a cancel flag registered under
 * its job id in the app state, and cancel_proxy_job passes such an id to the same registry of
 * jobs. Lookups and the on/off switch use the proxy registry in the cache folder that the workers
 * are also given.
 */
#include "zelvane/desktop/proxy/proxy_commands.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/store/store_commands.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/media_decode/proxy_job.h"
#include "zelvane/media_decode/proxy_registry.h"
#include "zelvane/media_decode/proxy_settings.h"
#include "zelvane/media_store/media_store.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace md = media_decode;

// The optional "spec": the default spec when absent or null.
std::expected<md::ProxySpec, std::string> spec_arg(CommandContext& context) {
  auto spec = optional_record_arg<md::ProxySpec, md::ProxySpecCodec>(context, "spec");
  if (!spec) return std::unexpected(std::move(spec).error());
  // The outer layer of spec holds a read error, the inner one a missing value; only the inner one
  // falls back to the default.
  return spec->value_or(md::default_proxy_spec());
}

std::expected<fs::path, std::string> proxies_dir() {
  return md::proxy_cache_dir(app_folders::app_cache_dir(app_folders::process_environment()));
}

// A file after links: the query succeeds and names no folder.
bool is_non_folder_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // Only folders are ruled out, so devices and pipes pass as well as regular files.
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

// The application as the router shows it to a job. The router outlives its
// workers (see the header), so its emitter may be held by reference.
md::ProxyJobHost job_host(CommandContext& context) {
  // The closure captures the emitter and not the context, because the worker can still be running
  // after the command has answered.
  jobs::EventEmitter& events = context.events();
  return md::ProxyJobHost{
      [&events](std::string_view event, std::string_view payload) { events.emit(event, payload); },
      [] { return app_folders::app_cache_dir(app_folders::process_environment()); },
  };
}

using ProxyWork = std::function<void(const md::ProxyJobHost& host, const std::atomic<bool>& cancel)>;

// Registers `job_id` with a fresh cancel flag and runs `work` on a thread of
// its own, which unregisters the job as its last act and holds a
// background-job ticket until then. When the thread cannot start, the job is
// unregistered again.
std::expected<void, std::string> start_proxy_worker(CommandContext& context, const std::shared_ptr<AppState>& state,
                                                    const std::string& job_id, ProxyWork work) {
  // The flag is shared between the job registry and the worker, so a cancel made through the
  // registry is seen by the running work.
  const jobs::CancelFlag flag = jobs::make_cancel_flag();
  // Registration comes before the thread starts, so the job can be cancelled by the time the
  // caller learns its id; if it fails, no thread is started.
  if (auto registered = state->proxy_jobs.register_job(job_id, flag); !registered) return registered;
  try {
    // The worker owns copies of what it uses, and its hold on state keeps the registry of jobs
    // alive until it has unregistered. The work must not let an exception out, since one leaving a
    // thread's function ends the process.
    std::thread([ticket = context.background_jobs().begin(), host = job_host(context), state, job_id, flag,
                 work = std::move(work)]() mutable {
      work(host, *flag);
      (void)state->proxy_jobs.unregister_job(job_id);
      // Frees what the work captured while the ticket is still held; the ticket goes only when the
      // closure itself is destroyed.
      work = nullptr;
    }).detach();
  } catch (const std::system_error& e) {
    (void)state->proxy_jobs.unregister_job(job_id);
    return std::unexpected(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

// The answers of the two proxy jobs.
struct ProxyStarted {
  std::string job_id;
  // The path text exactly as the caller sent it.
  std::string source_path;
  std::string proxy_path;
  // For the caller's information: the worker is not given this list.
  std::vector<std::string> ffmpeg_args;
  // Whether a file was already at proxy_path before the worker started; the job is started in both
  // cases.
  bool cached = false;
};

struct ProxyBatchStarted {
  std::string batch_job_id;
  std::vector<std::string> sources;
  // Equals the size of sources, so it counts the files that passed the filter and not all of the
  // project's media.
  std::uint64_t count = 0;
};

using project_model::field;
constexpr auto kRequired = project_model::Presence::Required;
// The quoted names are the keys of the JSON answer, so changing one changes what the caller
// receives.
constexpr project_model::Field<ProxyStarted> kStartedFields[] = {
    field<&ProxyStarted::job_id>("jobId", kRequired),
    field<&ProxyStarted::source_path>("sourcePath", kRequired),
    field<&ProxyStarted::proxy_path>("proxyPath", kRequired),
    field<&ProxyStarted::ffmpeg_args>("ffmpegArgs", kRequired),
    field<&ProxyStarted::cached>("cached", kRequired),
};
constexpr project_model::RecordDesc<ProxyStarted> kStartedDesc{"ProxyStarted", kStartedFields};

constexpr project_model::Field<ProxyBatchStarted> kBatchFields[] = {
    field<&ProxyBatchStarted::batch_job_id>("batchJobId", kRequired),
    field<&ProxyBatchStarted::sources>("sources", kRequired),
    field<&ProxyBatchStarted::count>("count", kRequired),
};
constexpr project_model::RecordDesc<ProxyBatchStarted> kBatchDesc{"ProxyBatchStarted", kBatchFields};

}  // namespace

// Two runs for the same source differ only in the millisecond stamp.
std::string proxy_job_id(const fs::path& source, std::uint64_t millis) {
  return "proxy-" + md::proxy_file_stem(source) + "-" + std::to_string(millis);
}

// Project "p1" at 1700000000000 gives "proxy-batch-p1-1700000000000".
std::string proxy_batch_job_id(std::string_view project_id, std::uint64_t millis) {
  return "proxy-batch-" + std::string(project_id) + "-" + std::to_string(millis);
}

CommandAnswer resolve_media_paths(CommandContext& context) {
  auto paths = codec_arg<std::vector<std::string>>(context, "paths");
  if (!paths) return CommandAnswer::rejected(std::move(paths).error());
  auto mode = codec_arg<std::string>(context, "mode");
  if (!mode) return CommandAnswer::rejected(std::move(mode).error());
  // Any text other than "export" counts as not exporting; no mode is rejected.
  const bool export_mode = *mode == "export";
  const auto dir = proxies_dir();
  if (!dir) return CommandAnswer::rejected(dir.error());
  const md::ProxyRegistry registry = md::load_proxy_registry(*dir);

  // Holds views into the strings of paths, which must stay unchanged while this set is in use.
  std::unordered_set<std::string_view> seen;
  // A list of pairs keeps the order of first appearance, and seen keeps out repeats: "b", "a", "b"
  // gives entries for "b" and then "a".
  std::vector<std::pair<std::string, std::string>> resolved;
  for (const std::string& path : *paths) {
    if (seen.insert(path).second) resolved.emplace_back(path, md::lookup_proxy(registry, path, export_mode));
  }
  return CommandAnswer::json(codec_text<project_model::TextMapCodec<decltype(resolved)>>(resolved));
}

CommandAnswer toggle_proxies(CommandContext& context) {
  auto enabled = codec_arg<bool>(context, "enabled");
  if (!enabled) return CommandAnswer::rejected(std::move(enabled).error());
  const auto dir = proxies_dir();
  if (!dir) return CommandAnswer::rejected(dir.error());
  // Sets one field on the registry it is handed instead of saving a newly built one, so the other
  // fields keep their values.
  auto saved = md::update_proxy_registry(*dir, [&](md::ProxyRegistry& registry) {
    registry.enabled = *enabled;
    return true;
  });
  if (!saved) return CommandAnswer::rejected(std::move(saved).error());
  return CommandAnswer::json(*enabled ? "true" : "false");
}

CommandAnswer generate_proxy(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto source_text = codec_arg<std::string>(context, "sourcePath");
  if (!source_text) return CommandAnswer::rejected(std::move(source_text).error());
  auto spec = spec_arg(context);
  if (!spec) return CommandAnswer::rejected(std::move(spec).error());

  // The source is checked here so that a bad path rejects the command itself instead of failing
  // later inside a worker.
  const fs::path source(*source_text);
  if (!is_non_folder_file(source)) return CommandAnswer::rejected("proxy source not found: " + *source_text);
  auto dir = proxies_dir();
  if (!dir) return CommandAnswer::rejected(std::move(dir).error());
  // An unreadable stamp does not stop the command: the modification time passed on is then 0.
  const auto stamp = process::read_file_stamp(source);
  const fs::path proxy = md::proxy_output_path(*dir, source, stamp ? stamp->mtime_secs : 0, *spec);
  const auto args = md::proxy_ffmpeg_args(source, proxy, *spec);
  // Has to be read before the worker starts, since the worker may create this very file.
  const bool cached = is_non_folder_file(proxy);

  const std::string job_id = proxy_job_id(source, base::unix_millis_now());
  // The closure copies its values because this function returns while the worker may still be
  // using them.
  auto started = start_proxy_worker(
      context, *state, job_id,
      [job_id, source, dir = *dir, spec = *spec](const md::ProxyJobHost& host, const std::atomic<bool>& cancel) {
        md::run_proxy_job(host, job_id, source, dir, spec, cancel);
      });
  if (!started) return CommandAnswer::rejected(std::move(started).error());

  return record_answer(kStartedDesc, ProxyStarted{job_id, *source_text, process::path_text(proxy), args, cached});
}

// Takes the media loader as a parameter, so the batch logic does not depend on where the entries
// come from. One job id and one cancel flag cover the whole batch.
CommandAnswer generate_proxies_for_project_with(CommandContext& context, const ProxyMediaEntriesLoader& load) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto project_id = codec_arg<std::string>(context, "projectId");
  if (!project_id) return CommandAnswer::rejected(std::move(project_id).error());
  auto spec = spec_arg(context);
  if (!spec) return CommandAnswer::rejected(std::move(spec).error());

  auto entries = load(*project_id);
  if (!entries) return CommandAnswer::rejected(std::move(entries).error());
  std::vector<std::string> sources;
  for (const ProxyMediaEntry& entry : *entries) {
    // Entries that are not videos, or whose file is gone, are skipped without an error. A project
    // with none left still starts a job, with a count of 0.
    if (entry.type == "video" && is_non_folder_file(entry.local_path)) sources.push_back(entry.local_path);
  }
  auto dir = proxies_dir();
  if (!dir) return CommandAnswer::rejected(std::move(dir).error());

  const std::string job_id = proxy_batch_job_id(*project_id, base::unix_millis_now());
  auto started = start_proxy_worker(
      context, *state, job_id,
      [job_id, sources, dir = *dir, spec = *spec](const md::ProxyJobHost& host, const std::atomic<bool>& cancel) {
        for (const std::string& source : sources) {
          // Checked between sources so that a cancel also skips the ones not yet begun; the job in
          // progress gets the same flag.
          if (cancel.load()) break;
          md::run_proxy_job(host, job_id, source, dir, spec, cancel);
        }
      });
  if (!started) return CommandAnswer::rejected(std::move(started).error());

  return record_answer(kBatchDesc, ProxyBatchStarted{job_id, sources, sources.size()});
}

// Supplies the loader that reads the project's media index and keeps just the type and local path
// of each entry.
CommandAnswer generate_proxies_for_project(CommandContext& context) {
  return generate_proxies_for_project_with(
      context, [](std::string_view project_id) -> std::expected<std::vector<ProxyMediaEntry>, std::string> {
        auto entries = media_store::load_media_index_entries(project_storage(), project_id);
        if (!entries) return std::unexpected(std::move(entries).error());
        std::vector<ProxyMediaEntry> out;
        out.reserve(entries->size());
        for (media_store::MediaManifestEntry& entry : *entries)
          out.push_back({std::move(entry.type), std::move(entry.local_path)});
        return out;
      });
}

CommandAnswer cancel_proxy_job(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto found = (*state)->proxy_jobs.cancel(*job_id);
  if (!found) return CommandAnswer::rejected(std::move(found).error());
  // A false from the registry is an ordinary answer; only an error rejects the command.
  return CommandAnswer::json(*found ? "true" : "false");
}

}  // namespace zelvane::desktop
