/*
 * Finds the path or URL a media element is loaded from. The path map is tried first, then a
 * non-empty "url" parameter, and last the "mediaAssets" array of the project document. In the map
 * and in the array an earlier key beats a later one.
 */
#include "zelvane/render_resolve/media_source.h"

#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

std::optional<std::string> resolve_media_source(std::span<const std::string_view> keys, const ParamMap& params,
                                                const project_model::MediaPathMap& media_paths,
                                                const JsonValue& project) {
  for (auto key : keys) {
    if (auto it = media_paths.find(std::string(key)); it != media_paths.end()) return it->second;
  }
  if (const JsonValue* url = find_param(params, "url"); url != nullptr && url->is_string()) {
    const auto& s = url->get_ref<const std::string&>();
    if (!s.empty()) return s;
  }
  if (!project.is_object()) return std::nullopt;
  auto assets = project.find("mediaAssets");
  if (assets == project.end() || !assets->is_array()) return std::nullopt;
  // Keys form the outer loop, so the order of the keys decides and not the order of the assets. A
  // matching asset with neither string field does not end the search.
  for (auto key : keys) {
    for (const auto& asset : *assets) {
      if (!asset.is_object()) continue;
      auto id = asset.find("id");
      if (id == asset.end() || !id->is_string() || id->get_ref<const std::string&>() != key) continue;
      if (auto p = asset.find("localPath"); p != asset.end() && p->is_string()) return p->get<std::string>();
      if (auto u = asset.find("url"); u != asset.end() && u->is_string()) return u->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace zelvane::render_resolve
