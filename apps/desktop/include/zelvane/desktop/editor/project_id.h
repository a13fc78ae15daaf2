#pragma once
// The id that keys a project's history and its preview cache entry.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelvane::project_model {
class JsonTape;
}

namespace zelvane::desktop {

inline constexpr std::string_view kProjectIdRequired = "project.metadata.id is required";

// project.metadata.id as text (possibly empty); anything else gives
// "project.metadata.id is required". Reads nothing else of the project.
[[nodiscard]] std::expected<std::string, std::string> project_id_of(const nlohmann::json& project);
// project_id_of for a project given as node `node` of an index of its text.
[[nodiscard]] std::expected<std::string, std::string> project_id_in(const project_model::JsonTape& tape,
                                                                    std::uint32_t node = 0);

}  // namespace zelvane::desktop
