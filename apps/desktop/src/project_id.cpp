/*
 * Reads the string at metadata.id from a project's JSON; a wrong type or a missing key at any
 * level gives the same kProjectIdRequired error.
 */
#include "zelvane/desktop/project_id.h"

#include <nlohmann/json.hpp>

namespace zelvane::desktop {

std::expected<std::string, std::string> project_id_of(const nlohmann::json& project) {
  if (!project.is_object()) return std::unexpected(std::string(kProjectIdRequired));
  const auto metadata = project.find("metadata");
  if (metadata == project.end() || !metadata->is_object()) {
    return std::unexpected(std::string(kProjectIdRequired));
  }
  const auto id = metadata->find("id");
  if (id == metadata->end() || !id->is_string()) return std::unexpected(std::string(kProjectIdRequired));
  // An empty string still counts as an id here.
  return id->get<std::string>();
}

}  // namespace zelvane::desktop
