// Running ffprobe, and the process-wide probe cache.

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

#include "zelvane/base/file_io.h"
#include "zelvane/base/poisonable_lock.h"
#include "zelvane/base/utf8.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::media_decode {
namespace {

using ProbeEntries = std::unordered_map<MediaFileKey, std::shared_ptr<const VideoProbe>, MediaFileKeyHash>;

// Built on first use and shared by all threads. The entries are shared pointers to const probes,
// so a probe already handed out outlives its replacement in the map.
base::PoisonableLock<ProbeEntries>& probe_cache() {
  // Never destroyed: threads may still decode while the process exits.
  static auto* cache = new base::PoisonableLock<ProbeEntries>("probe cache lock poisoned");
  return *cache;
}

// ffprobe's JSON report on `path` with `options`: its stdout and stderr.
auto ffprobe_report(const std::filesystem::path& path, std::initializer_list<std::string> options) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFPROBE_PATH", "ffprobe");
  request.args = {"-v", "quiet", "-print_format", "json"};
  request.args.insert(request.args.end(), options);
  request.args.push_back(process::file_input_word(path.native()));
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  return process::run_and_capture(std::move(request));
}

// Has ffprobe read a single packet from the start (%+#1) and report only the frame's side data.
// Every failure gives none, so the caller keeps the probe it already has.
std::optional<Orientation> still_frame_turn(const std::filesystem::path& path, std::uint32_t stream) {
  auto run = ffprobe_report(path, {"-select_streams", std::to_string(stream), "-show_frames", "-read_intervals", "%+#1",
                                   "-show_entries", "frame=side_data_list"});
  if (!run || !run->status.success() || base::utf8_error(run->out)) return std::nullopt;
  auto turn = parse_ffprobe_frame_turn(run->out);
  return turn ? std::optional(*turn) : std::nullopt;
}

}  // namespace

std::expected<VideoProbe, std::string> run_ffprobe(const std::filesystem::path& path) {
  if (!base::regular_file_exists(path)) return std::unexpected("video file not found: " + process::path_text(path));
  auto run = ffprobe_report(path, {"-show_format", "-show_streams"});
  if (!run) return std::unexpected("failed to run ffprobe: " + run.error());
  if (!run->status.success()) {
    // Stderr is only shown, so its bad bytes are replaced; stdout is parsed below, so there a bad
    // byte refuses the whole report.
    return std::unexpected(
        "ffprobe failed for " + process::path_text(path) + ": " +
        std::string(base::trim_white_space(base::lossy_utf8(run->err, base::Utf8Replacement::each_byte))));
  }
  if (auto bad = base::utf8_error(run->out)) return std::unexpected("ffprobe stdout was not valid UTF-8: " + *bad);
  auto probe = parse_ffprobe_json(run->out);
  // Only a still that the first report left upright costs a second ffprobe run; one with a turn
  // already known is not turned again.
  if (probe && probe->still && probe->orientation == Orientation::upright) {
    // A photo's orientation tag shows only on its decoded frame. A still whose
    // frame cannot be read this way is left as stored.
    if (auto turn = still_frame_turn(path, probe->stream_index)) turn_probe(*probe, *turn);
  }
  return probe;
}

// The lock is not held while ffprobe runs, so other files' lookups need not wait for it. Two
// threads missing on the same key may therefore both probe, and the later result replaces the
// earlier. A poisoned lock only bypasses the cache, and a failed probe is not stored, so the next
// call tries again.
std::expected<std::shared_ptr<const VideoProbe>, std::string> probe_video_cached(const std::filesystem::path& path,
                                                                                 const MediaFileKey& key) {
  auto& cache = probe_cache();
  if (auto entries = cache.lock()) {
    if (const auto it = (*entries)->find(key); it != (*entries)->end()) return it->second;
  }
  auto probe = run_ffprobe(path);
  if (!probe) return std::unexpected(std::move(probe.error()));
  auto shared = std::make_shared<const VideoProbe>(*probe);
  if (auto entries = cache.lock()) {
    // Drops what is held for this path under any key, so a file that changes keeps one entry
    // instead of gathering one for each version.
    std::erase_if(**entries, [&](const auto& entry) { return entry.first.same_path(key); });
    (*entries)->insert_or_assign(key, shared);
  }
  return shared;
}

// The key is taken before the probe runs: should the file change in between, the result is filed
// under the earlier key, and a lookup with the file's new key misses and probes again.
std::expected<std::shared_ptr<const VideoProbe>, std::string> probe_video_file(const std::filesystem::path& path) {
  if (!base::regular_file_exists(path)) return std::unexpected("video file not found: " + process::path_text(path));
  auto key = media_file_key(path);
  if (!key) return std::unexpected(std::move(key.error()));
  return probe_video_cached(path, *key);
}

}  // namespace zelvane::media_decode
