#pragma once
// The id that keys a project's history and its preview cache entry.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelvane::desktop {

inline constexpr std::string_view kProjectIdRequired = "project.metadata.id is required";

// project.metadata.id as text (possibly empty); anything else gives
// "project.metadata.id is required". Reads nothing else of the project.
[[nodiscard]] std::expected<std::string, std::string> project_id_of(const nlohmann::json& project);

}  // namespace zelvane::desktop
