#pragma once
// The proxy commands, all synchronous; a generating command answers as soon
// as its worker thread runs (the job itself reports through the proxy events
// of zelvane/media_decode/proxy_job.h).
//
//   resolve_media_paths  {paths: [text], mode: text} -> {PATH: path to use, ...}
//       the registered proxy when proxies are on, mode is not "export", an
//       entry exists under exactly that text, the source is still the version
//       it was made from and the proxy file exists; else the path itself. A
//       path given twice is one member. Writes nothing.
//   toggle_proxies       {enabled} -> enabled, stored in proxy-registry.json
//       (entries unchanged)
//   generate_proxy       (state) {sourcePath, spec?} -> {"jobId", "sourcePath",
//       "proxyPath", "ffmpegArgs", "cached"}; "proxy source not found: SRC"
//       when the source is not a file. The job always starts; "cached" only
//       says that a file lies at the proxy path.
//   cancel_proxy_job     (state) {jobId} -> whether a job with that id runs
//   generate_proxies_for_project (state) {projectId, spec?} -> {"batchJobId",
//       "sources", "count"}: one batch thread for the video files of the
//       project's media index (load_media_index_entries) that exist, in index
//       order; it stops before the next source once cancelled.
//
// spec: {longEdge, codec, crf?} or its array; absent or null: 960, h264, no crf.
// Job ids: "proxy-STEM-MILLIS" and "proxy-batch-PROJECTID-MILLIS".
// Folders: the registry and the proxies lie in the application cache folder's
// "proxies" ("failed to resolve app cache dir: ..." when it has none).
//
// Running jobs are registered in AppState::proxy_jobs (job_registry.h) with
// their cancel flags from their start until their worker ends; a registry left
// poisoned answers "proxy jobs poisoned". Every worker thread holds a
// background-job ticket of the router until it has unregistered its job, so
// CommandRouter::wait_for_background waits for it; the router must outlive its
// workers (wait, or cancel and wait, before it ends).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

inline constexpr std::string_view kProxyJobsPoisoned = "proxy jobs poisoned";

CommandAnswer resolve_media_paths(CommandContext& context);
CommandAnswer toggle_proxies(CommandContext& context);
CommandAnswer generate_proxy(CommandContext& context);
CommandAnswer cancel_proxy_job(CommandContext& context);

// What the batch reads of one media index entry.
struct ProxyMediaEntry {
  std::string type;        // "video" for video files
  std::string local_path;  // the media file's full path
};
// The project's media entries in index order, or the media store's message.
using ProxyMediaEntriesLoader =
    std::function<std::expected<std::vector<ProxyMediaEntry>, std::string>(std::string_view project_id)>;

CommandAnswer generate_proxies_for_project(CommandContext& context);
// "generate_proxies_for_project" over the entries `load` gives.
CommandAnswer generate_proxies_for_project_with(CommandContext& context, const ProxyMediaEntriesLoader& load);

// "proxy-" + the source's file stem (as the proxy file name takes it) + "-" + millis.
[[nodiscard]] std::string proxy_job_id(const std::filesystem::path& source, std::uint64_t millis);
// "proxy-batch-" + the project id as received + "-" + millis.
[[nodiscard]] std::string proxy_batch_job_id(std::string_view project_id, std::uint64_t millis);

}  // namespace zelvane::desktop
