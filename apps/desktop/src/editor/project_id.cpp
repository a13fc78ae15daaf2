/*
 * Pulls the string at metadata.id out of a project, once from a parsed nlohmann document and once
 * from a JsonTape. Both readers step down the same path and answer the same kProjectIdRequired
 * error, whichever step fails.
 */
#include "zelvane/desktop/editor/project_id.h"

#include "zelvane/project_model/json_tape.h"

#include <nlohmann/json.hpp>

namespace zelvane::desktop {

std::expected<std::string, std::string> project_id_of(const nlohmann::json& project) {
  if (!project.is_object()) return std::unexpected(std::string(kProjectIdRequired));
  const auto metadata = project.find("metadata");
  // The end test comes first, because an end iterator must not be dereferenced.
  if (metadata == project.end() || !metadata->is_object()) {
    return std::unexpected(std::string(kProjectIdRequired));
  }
  const auto id = metadata->find("id");
  if (id == metadata->end() || !id->is_string()) return std::unexpected(std::string(kProjectIdRequired));
  return id->get<std::string>();
}

std::expected<std::string, std::string> project_id_in(const project_model::JsonTape& project, std::uint32_t root) {
  using project_model::ValueKind;
  if (project.kind(root) != ValueKind::Object) return std::unexpected(std::string(kProjectIdRequired));
  const auto metadata = project.find(root, "metadata");
  // Index 0 stands for a key that was not found, so it is ruled out before kind() is asked about
  // the node.
  if (metadata == 0 || project.kind(metadata) != ValueKind::Object) {
    return std::unexpected(std::string(kProjectIdRequired));
  }
  const auto id = project.find(metadata, "id");
  if (id == 0 || project.kind(id) != ValueKind::String) return std::unexpected(std::string(kProjectIdRequired));
  return std::string(project.as_string(id));
}

}  // namespace zelvane::desktop
