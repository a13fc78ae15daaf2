#pragma once
// The local file (or URL) that feeds an element: the first candidate key found
// in the media path map, else a non-empty "url" parameter, else the
// "localPath" (or "url") of the first "mediaAssets" entry of the project
// document whose "id" equals a candidate key. Pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/project_model/media_paths.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// `project` is the project document as a JSON value.
[[nodiscard]] std::optional<std::string> resolve_media_source(std::span<const std::string_view> candidate_keys,
                                                              const ParamMap& params,
                                                              const project_model::MediaPathMap& media_paths,
                                                              const JsonValue& project);

}  // namespace zelvane::render_resolve
