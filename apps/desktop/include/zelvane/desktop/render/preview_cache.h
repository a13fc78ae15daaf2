#pragma once
// The preview cache: per project id, the project and the media-path map last
// sent with a revision, so that preview requests may send only the id and the
// revisions.
//
// One map behind one poisonable lock ("preview project cache lock poisoned").
// An entry is created by the first project sent with a revision for its key and
// afterwards only replaced in parts; nothing removes entries. The lock is held
// for one lookup or one replace: reading the project and building snapshots
// happen before it is taken. Answers share the stored snapshots (a hit copies
// nothing) and stay valid after the entry is replaced. Thread-safe.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/desktop/editor/editor_history.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/media_paths.h"

namespace zelvane::project_model {
struct Project;
}

namespace zelvane::desktop {

using ProjectRecord = std::shared_ptr<const project_model::Project>;
// A project as the parsed value it was sent as, shared and immutable.
using ProjectJson = std::shared_ptr<const JsonValue>;
using MediaPathsSnapshot = std::shared_ptr<const project_model::MediaPathMap>;

// Reads a whole project document into its record, or answers the reader's message.
using ProjectReader = std::expected<ProjectRecord, std::string> (*)(const JsonValue& project);

struct ResolvedProject {
  ProjectJson json;
  ProjectRecord record;
};

struct PreviewCacheEntry {
  std::uint64_t project_revision = 0;
  ProjectJson project_json;
  ProjectRecord project;
  std::optional<std::uint64_t> media_paths_revision;
  MediaPathsSnapshot media_paths;
};

inline constexpr std::string_view kPreviewCacheLockPoisoned = "preview project cache lock poisoned";

class PreviewCache {
 public:
  explicit PreviewCache(ProjectReader read);

  using EntryMap = std::map<std::string, PreviewCacheEntry, std::less<>>;
  base::PoisonableLock<EntryMap>& entries() noexcept { return entries_; }
  ProjectReader reader() const noexcept { return reader_; }

 private:
  ProjectReader reader_;
  base::PoisonableLock<EntryMap> entries_;
};

// An empty `project_id` counts as absent. See the header comment for caching.
[[nodiscard]] std::expected<ResolvedProject, std::string> resolve_preview_project(
    PreviewCache& cache, std::optional<JsonValue> project, std::string_view project_id,
    std::optional<std::uint64_t> project_revision);

[[nodiscard]] std::expected<MediaPathsSnapshot, std::string> resolve_preview_media_paths(
    PreviewCache& cache, std::optional<project_model::MediaPathMap> media_paths, std::string_view project_id,
    std::optional<std::uint64_t> media_paths_revision);

}  // namespace zelvane::desktop
