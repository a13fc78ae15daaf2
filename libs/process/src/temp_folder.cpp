/*
 * Finds and makes a temporary folder under the user's cache folder that only this user can enter,
 * with an agent folder inside it. private_temp_dir_path only computes the path from the
 * environment; the private_temp_dir and ensure_agent_temp_dir calls create folders through
 * make_private. Each folder passes check_private before its path is returned as ready for use.
 */
#include "zelvane/process/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "zelvane/process/path_text.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> not_private(const fs::path& path) {
  return std::unexpected("temporary folder is not private: " + path_text(path));
}

// Present and private: true; absent: false.
std::expected<bool, std::string> check_private(const fs::path& path) {
  struct stat info {};
  // lstat looks at a link itself, not at its target, so a link at this path is refused even when
  // it leads to a good folder.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return not_private(path);
  // Group and other bits are dropped and the owner's are kept: 0755 becomes 0700, 0500 stays as it
  // is.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), info.st_mode & 0700) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return true;
}

// Made with mode 0700 (also when another thread makes it first), then checked.
std::expected<void, std::string> make_private(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  auto present = check_private(path);
  if (!present) return std::unexpected(std::move(present).error());
  // The folder was there for mkdir but gone again by the check.
  if (!*present) return std::unexpected(std::string(std::strerror(ENOENT)));
  return {};
}

}  // namespace

fs::path private_temp_dir_in(const fs::path& app_cache_dir) { return app_cache_dir / "tmp"; }

fs::path agent_temp_dir(const fs::path& user_temp) { return user_temp / "quorval-agent"; }

std::expected<fs::path, std::string> private_temp_dir_path() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  // An empty or relative value counts as unset and falls through to HOME.
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return std::unexpected(std::string("XDG_CACHE_HOME is not an absolute path and HOME is not set"));
    }
    base = fs::path(home) / ".cache";
  }
  return private_temp_dir_in(base / "com.zelvane.desktop");
}

std::expected<fs::path, std::string> private_temp_dir() {
  auto path = private_temp_dir_path();
  if (!path) return path;
  std::error_code ec;
  // mkdir makes one level only, so the parents must exist before make_private runs.
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto made = make_private(*path); !made) return std::unexpected(std::move(made).error());
  return path;
}

std::expected<fs::path, std::string> agent_temp_path() {
  auto path = private_temp_dir_path();
  if (!path) return path;
  // An absent folder is no error here, and nothing is created; a present one is checked and may
  // have its mode narrowed.
  if (auto present = check_private(*path); !present) return std::unexpected(std::move(present).error());
  return agent_temp_dir(*path);
}

std::expected<fs::path, std::string> ensure_agent_temp_dir() {
  auto parent = private_temp_dir();
  if (!parent) return parent;
  const fs::path path = agent_temp_dir(*parent);
  if (auto made = make_private(path); !made) return std::unexpected(std::move(made).error());
  return path;
}

}  // namespace zelvane::process
