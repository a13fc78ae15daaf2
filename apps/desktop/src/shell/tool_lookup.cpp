/*
 * Finds the ffmpeg and ffprobe programs shipped with the application and publishes their place
 * through environment variables. plan_tool_environment() works out the variables and a log line
 * without changing anything, reading the environment through a lookup function;
 * publish_tool_environment() then applies the plan to the real process. When no folder is found
 * the plan holds no variables, and the tools are left to PATH.
 */
#include "zelvane/desktop/shell/tool_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/tool_location.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using base::regular_file_exists;

// A value that is not valid UTF-8 is treated as if the variable were unset.
std::optional<std::string> valid_env(const app_folders::EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !base::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

// A folder named by ZELVANE_BIN_DIR wins if it holds ffmpeg; otherwise places around the
// executable are tried in order. For /opt/app/bin/tool these are /opt/app/Resources/bin,
// /opt/app/bin/bin and /opt/bin.
std::optional<fs::path> find_bundled_bin_dir(const app_folders::EnvLookup& env,
                                             const std::optional<fs::path>& executable) {
  if (auto named = valid_env(env, "ZELVANE_BIN_DIR"); named && process::dir_has_ffmpeg(*named)) return fs::path(*named);
  if (!executable) return std::nullopt;
  const fs::path exe_dir = executable->parent_path();
  const fs::path parent = exe_dir.parent_path();
  for (const fs::path& candidate : {parent / "Resources" / "bin", exe_dir / "bin", parent.parent_path() / "bin"}) {
    if (process::dir_has_ffmpeg(candidate)) return candidate;
  }
  return std::nullopt;
}

// The flag in the result tells whether an existing file was found. With false the path is the bare
// tool name, left for a PATH search.
ResolvedTool resolve_tool_path(const app_folders::EnvLookup& env, const std::optional<fs::path>& executable,
                               std::string_view variable, std::string_view tool) {
  if (auto value = valid_env(env, variable); value && regular_file_exists(*value)) return {*value, true};
  if (auto dir = find_bundled_bin_dir(env, executable)) {
    for (const fs::path& candidate : {*dir / tool, *dir / (std::string(tool) + ".exe")}) {
      if (regular_file_exists(candidate)) return {process::path_text(candidate), true};
    }
  }
  return {std::string(tool), false};
}

ToolEnvironmentPlan plan_tool_environment(const app_folders::EnvLookup& env, const std::optional<fs::path>& executable,
                                          const fs::path& development_bin) {
  ToolEnvironmentPlan plan;
  plan.bin_dir = find_bundled_bin_dir(env, executable);
  if (!plan.bin_dir && regular_file_exists(development_bin / "ffmpeg")) plan.bin_dir = development_bin;
  if (!plan.bin_dir) {
    plan.line =
        "[quorval] No ffmpeg found in the resources bin folder or the development bin folder; "
        "ffmpeg and ffprobe will be taken from PATH\n";
    return plan;
  }
  const fs::path& dir = *plan.bin_dir;
  const std::string dir_text = process::path_text(dir);
  plan.variables.emplace_back("ZELVANE_BIN_DIR", dir.native());
  for (auto [variable, tool] : {std::pair{"FFMPEG_PATH", "ffmpeg"}, std::pair{"FFPROBE_PATH", "ffprobe"}}) {
    // Asks env directly rather than valid_env(), so a variable the user has set is kept even when
    // its text is not valid UTF-8.
    if (regular_file_exists(dir / tool) && !env(variable)) plan.variables.emplace_back(variable, (dir / tool).native());
  }
  auto path = valid_env(env, "PATH");
  if (!path) {
    plan.variables.emplace_back("PATH", dir_text);
  } else {
    bool listed = false;
    std::string_view rest = *path;
    while (true) {
      const auto colon = rest.find(':');
      // Entries are compared as exact text. With /a/bin as the folder, "/usr/bin:/a/bin" already
      // lists it and PATH stays as it is, while "/a/bin/" does not match and the folder is put in
      // front.
      if (rest.substr(0, colon) == dir_text) listed = true;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!listed) plan.variables.emplace_back("PATH", dir_text + ":" + *path);
  }

  // Resolve as the process will see it once the plan is applied.
  std::map<std::string, std::string, std::less<>> applied(plan.variables.begin(), plan.variables.end());
  const app_folders::EnvLookup after = [&](std::string_view name) -> std::optional<std::string> {
    if (auto it = applied.find(name); it != applied.end()) return it->second;
    return env(name);
  };
  const auto ffmpeg = resolve_tool_path(after, executable, "FFMPEG_PATH", "ffmpeg");
  const auto ffprobe = resolve_tool_path(after, executable, "FFPROBE_PATH", "ffprobe");
  plan.line = fmt::format("[quorval] Bundled ffmpeg: {} (ffprobe: {})\n", ffmpeg.path, ffprobe.path);
  return plan;
}

fs::path development_bin_dir() {
#ifdef ZELVANE_DEVELOPMENT_BIN_DIR
  return fs::path(ZELVANE_DEVELOPMENT_BIN_DIR);
#else
  return {};
#endif
}

// Without a result the search for a bundled folder has only ZELVANE_BIN_DIR to go by.
std::optional<fs::path> running_executable() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

void publish_tool_environment() {
  const auto plan =
      plan_tool_environment(app_folders::process_environment(), running_executable(), development_bin_dir());
  // Overwriting is needed for PATH, whose planned value already contains the old entries.
  for (const auto& [name, value] : plan.variables) ::setenv(name.c_str(), value.c_str(), 1);
  std::fputs(plan.line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace zelvane::desktop
