#pragma once
// Where the media tools (ffmpeg, ffprobe) shipped with the application live,
// and how the program publishes them to itself and its children.
//
// find_bundled_bin_dir: ZELVANE_BIN_DIR (set, UTF-8, holding a file "ffmpeg"
// or "ffmpeg.exe"), else beside the executable E: E/../Resources/bin, E/bin,
// E/../../bin (E being the executable's folder), first that holds ffmpeg.
// plan_tool_environment then decides the variables, falling back to the
// development folder (a build constant) when it holds a file named "ffmpeg";
// it never overwrites an FFMPEG_PATH or FFPROBE_PATH that is already set, and
// puts the folder in front of PATH unless PATH already lists it.
//
// The planning is pure; publish_tool_environment applies the plan with setenv
// and prints its line. Call that on the main thread before any other thread
// starts: the environment is not thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvane/app_folders/app_folders.h"

namespace zelvane::desktop {

// `executable` is the running program's path (none when unknown).
[[nodiscard]] std::optional<std::filesystem::path> find_bundled_bin_dir(
    const app_folders::EnvLookup& env, const std::optional<std::filesystem::path>& executable);

struct ResolvedTool {
  std::string path;  // a full path, or the bare tool name to look up on PATH
  bool found = false;
};
// The variable's value when it names an existing file; else the bundled folder's
// tool (name, then name + ".exe"); else the bare name.
[[nodiscard]] ResolvedTool resolve_tool_path(const app_folders::EnvLookup& env,
                                             const std::optional<std::filesystem::path>& executable,
                                             std::string_view variable, std::string_view tool);

struct ToolEnvironmentPlan {
  std::optional<std::filesystem::path> bin_dir;                // the tool folder, none when neither was found
  std::vector<std::pair<std::string, std::string>> variables;  // to set, in order
  std::string line;                                            // the one line for standard output (ends in '\n')
};

// Everything but the resolution after the variables are set: the plan's line
// names the two tools as resolve_tool_path finds them once the plan is applied.
[[nodiscard]] ToolEnvironmentPlan plan_tool_environment(const app_folders::EnvLookup& env,
                                                        const std::optional<std::filesystem::path>& executable,
                                                        const std::filesystem::path& development_bin_dir);

// The development tool folder of this build ("bin" in the application's source folder).
[[nodiscard]] std::filesystem::path development_bin_dir();
// /proc/self/exe, none when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> running_executable();

// Plans with the process environment, sets the variables and prints the line
// on standard output.
void publish_tool_environment();

}  // namespace zelvane::desktop
