/*
 * Turns the arguments of one preview request into a project and its media paths, both through the
 * cache. The project goes first because it creates the cache entry that the paths are then stored
 * in.
 */
#include "zelvane/desktop/render/preview_document.h"

#include <string_view>
#include <utility>

namespace zelvane::desktop {

std::expected<ResolvedPreviewDocument, std::string> resolve_preview_document(PreviewCache& cache,
                                                                             PreviewDocumentArgs& args) {
  // The view points into args, so project_id must stay unmoved while the other fields are moved
  // out below.
  const std::string_view project_id = args.project_id ? std::string_view(*args.project_id) : std::string_view();
  auto project = resolve_preview_project(cache, std::move(args.project), project_id, args.project_revision);
  if (!project) return std::unexpected(std::move(project).error());
  auto paths = resolve_preview_media_paths(cache, std::move(args.media_paths), project_id, args.media_paths_revision);
  if (!paths) return std::unexpected(std::move(paths).error());
  return ResolvedPreviewDocument{std::move(*project), std::move(*paths)};
}

}  // namespace zelvane::desktop
