#pragma once
// What a preview request names to draw or mix: the six fields that
// "render_frame" and "audio_preview_frame" read alike, at the head of their
// argument records (render_state.h, audio_commands.h).
//
//   mediaTimeTicks      the instant (required)
//   project             the project document, taken over unread; null is none
//   projectId           the preview cache's key; empty counts as absent
//   projectRevision     the revision the project is stored under or asked for
//   mediaPaths          media id -> path (a map of texts); null is none
//   mediaPathsRevision  the revision of the media paths
//
// resolve_preview_document takes the project, then the media paths, through
// the preview cache (preview_cache.h), with that cache's messages and rules.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/desktop/render/preview_cache.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {

struct PreviewDocumentArgs {
  project_model::Ticks media_time_ticks = 0;
  std::optional<project_model::JsonValue> project;
  std::optional<std::string> project_id;
  std::optional<std::uint64_t> project_revision;
  std::optional<project_model::MediaPathMap> media_paths;
  std::optional<std::uint64_t> media_paths_revision;
};

// The head of both argument records (project_model/record_extension.h).
inline constexpr project_model::Field<PreviewDocumentArgs> kPreviewDocumentFields[] = {
    project_model::field<&PreviewDocumentArgs::media_time_ticks>("mediaTimeTicks", project_model::Presence::Required),
    project_model::field<&PreviewDocumentArgs::project, project_model::OptionalRawCodec>(
        "project", project_model::Presence::Optional),
    project_model::field<&PreviewDocumentArgs::project_id>("projectId", project_model::Presence::Optional),
    project_model::field<&PreviewDocumentArgs::project_revision>("projectRevision", project_model::Presence::Optional),
    project_model::field<&PreviewDocumentArgs::media_paths,
                         project_model::OptionalTextMapCodec<project_model::MediaPathMap>>(
        "mediaPaths", project_model::Presence::Optional),
    project_model::field<&PreviewDocumentArgs::media_paths_revision>("mediaPathsRevision",
                                                                     project_model::Presence::Optional),
};

struct ResolvedPreviewDocument {
  ResolvedProject project;
  MediaPathsSnapshot media_paths;
};

// The project and the media paths the request names; moves the project and
// the map out of `args`. The first failure of the two is answered.
[[nodiscard]] std::expected<ResolvedPreviewDocument, std::string> resolve_preview_document(PreviewCache& cache,
                                                                                           PreviewDocumentArgs& args);

}  // namespace zelvane::desktop
