#pragma once
// The per-user private temporary folder, where exports, audio jobs and the
// assistant keep their temporary files:
//
//   $XDG_CACHE_HOME/com.zelvane.desktop/tmp   ($HOME/.cache/... when the
//                                             variable is unset, empty or not
//                                             absolute)
//   <that folder>/quorval-agent               the assistant's media files
//
// Not a shared folder such as /tmp, where another user could plant the folder
// or a link under a name we use. The folder is private when it is a real folder
// (not a symbolic link) owned by the effective user; made with mode 0700, and
// set back to 0700 when it is ours with wider bits. Otherwise it is refused:
//   "temporary folder is not private: " + path
// Without a usable cache base: "XDG_CACHE_HOME is not an absolute path and
// HOME is not set".
//
// Reads the environment at every call and nothing is cached; any thread.

#include <expected>
#include <filesystem>
#include <string>

namespace zelvane::process {

// The private temporary folder inside the application's cache folder
// (<cache base>/com.zelvane.desktop); the file system is not asked.
[[nodiscard]] std::filesystem::path private_temp_dir_in(const std::filesystem::path& app_cache_dir);

// Only the path of the private temporary folder; the file system is not asked.
[[nodiscard]] std::expected<std::filesystem::path, std::string> private_temp_dir_path();

// The private temporary folder, created with its parents when missing, and
// checked (and its mode narrowed) when present.
[[nodiscard]] std::expected<std::filesystem::path, std::string> private_temp_dir();

// The agent temp folder inside a per-user temporary folder; only the path.
[[nodiscard]] std::filesystem::path agent_temp_dir(const std::filesystem::path& user_temp);

// The agent temp folder's path. When the private folder exists it is checked
// as above, but nothing is created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> agent_temp_path();

// The agent temp folder, created (mode 0700) inside the private folder, which
// is created first; both are checked.
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_agent_temp_dir();

}  // namespace zelvane::process
