/*
 * Lets a preview request send its project and media paths once and afterwards name them by project
 * id and revision. Each resolver has two roads: a value that is sent gets wrapped in a shared
 * snapshot and, if it carries a revision, stored; a value left out is looked up and must match the
 * stored revision exactly. Project entries are created by the project resolver alone, so it has to
 * run before the media path resolver for a new id.
 */
#include "zelvane/desktop/render/preview_cache.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "zelvane/desktop/editor/project_id.h"

namespace zelvane::desktop {

PreviewCache::PreviewCache(ProjectReader read) : reader_(read), entries_(std::string(kPreviewCacheLockPoisoned)) {}

std::expected<ResolvedProject, std::string> resolve_preview_project(PreviewCache& cache,
                                                                    std::optional<JsonValue> project,
                                                                    std::string_view project_id,
                                                                    std::optional<std::uint64_t> project_revision) {
  if (project) {
    // Reading and keying run before the lock is taken.
    ResolvedProject resolved;
    // The JSON moves into shared storage first because the reader works from it and both the cache
    // entry and the caller keep it.
    resolved.json = std::make_shared<const JsonValue>(std::move(*project));
    auto record = cache.reader()(*resolved.json);
    if (!record) return std::unexpected("invalid project: " + record.error());
    resolved.record = std::move(*record);
    // Without a revision a later request could not ask for this project, so it is answered without
    // touching the cache.
    if (!project_revision) return resolved;
    std::string key;
    if (!project_id.empty()) {
      // An id given by the request wins over the one inside the project; the latter is read only
      // when the request has none.
      key.assign(project_id);
    } else {
      auto id = project_id_of(*resolved.json);
      if (!id) return std::unexpected(std::move(id).error());
      // An empty id keys nothing a later request could name.
      if (id->empty()) return std::unexpected(std::string(kProjectIdRequired));
      key = std::move(*id);
    }

    auto entries = cache.entries().lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    auto it = (*entries)->find(key);
    if (it != (*entries)->end()) {
      // An existing entry keeps its media paths and their revision, so a project edit does not
      // force the paths to be sent again.
      it->second.project_revision = *project_revision;
      it->second.project_json = resolved.json;
      it->second.project = resolved.record;
    } else {
      PreviewCacheEntry entry;
      entry.project_revision = *project_revision;
      entry.project_json = resolved.json;
      entry.project = resolved.record;
      // A new entry gets an empty map but no paths revision, so asking for its paths by revision
      // still counts as a miss.
      entry.media_paths = std::make_shared<const project_model::MediaPathMap>();
      (*entries)->emplace(std::move(key), std::move(entry));
    }
    return resolved;
  }

  if (project_id.empty()) return std::unexpected(std::string("project or projectId is required for native preview"));
  if (!project_revision) {
    return std::unexpected(std::string("projectRevision is required when project is omitted for native preview"));
  }
  auto entries = cache.entries().lock();
  if (!entries) return std::unexpected(std::move(entries).error());
  const auto it = (*entries)->find(project_id);
  if (it == (*entries)->end()) return std::unexpected(std::string("preview project cache miss — resend project"));
  // Only an exact match will do: with 7 stored, requests for 6 and for 8 both fail and ask for the
  // project again.
  if (it->second.project_revision != *project_revision) {
    return std::unexpected(fmt::format("preview project revision mismatch (have {}, want {}) — resend project",
                                       it->second.project_revision, *project_revision));
  }
  return ResolvedProject{it->second.project_json, it->second.project};
}

std::expected<MediaPathsSnapshot, std::string> resolve_preview_media_paths(
    PreviewCache& cache, std::optional<project_model::MediaPathMap> media_paths, std::string_view project_id,
    std::optional<std::uint64_t> media_paths_revision) {
  if (media_paths) {
    auto snapshot = std::make_shared<const project_model::MediaPathMap>(std::move(*media_paths));
    if (!media_paths_revision) return snapshot;
    if (project_id.empty()) {
      return std::unexpected(std::string("projectId is required when caching mediaPaths for native preview"));
    }
    auto entries = cache.entries().lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    const auto it = (*entries)->find(project_id);
    // Paths for an id with no entry are still returned to the caller, just not kept.
    if (it != (*entries)->end()) {
      it->second.media_paths_revision = *media_paths_revision;
      it->second.media_paths = snapshot;
    }
    return snapshot;
  }

  // With neither paths nor a revision the request is taken to have no media, which is a valid
  // empty map and not an error.
  if (!media_paths_revision) return std::make_shared<const project_model::MediaPathMap>();
  if (project_id.empty()) {
    return std::unexpected(std::string("projectId is required when mediaPaths is omitted for native preview"));
  }
  auto entries = cache.entries().lock();
  if (!entries) return std::unexpected(std::move(entries).error());
  const auto it = (*entries)->find(project_id);
  if (it == (*entries)->end() || !it->second.media_paths_revision) {
    return std::unexpected(std::string("preview mediaPaths cache miss — resend mediaPaths"));
  }
  if (*it->second.media_paths_revision != *media_paths_revision) {
    return std::unexpected(fmt::format("preview mediaPaths revision mismatch (have {}, want {}) — resend mediaPaths",
                                       *it->second.media_paths_revision, *media_paths_revision));
  }
  return it->second.media_paths;
}

}  // namespace zelvane::desktop
