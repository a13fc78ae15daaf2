#pragma once
// The local file (or URL) that feeds an element: the first candidate key found
// in the media path map, else a non-empty "url" parameter, else the
// "localPath" (or "url") of the first "mediaAssets" entry of the project
// document whose "id" equals a candidate key. Pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

using MediaPathMap = std::unordered_map<std::string, std::string>;

// `project` is the project document as a JSON value.
[[nodiscard]] std::optional<std::string> resolve_media_source(std::span<const std::string_view> candidate_keys,
                                                              const ParamMap& params, const MediaPathMap& media_paths,
                                                              const JsonValue& project);

}  // namespace zelvane::render_resolve
