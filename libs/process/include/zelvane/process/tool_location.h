#pragma once
// Which executable is started for ffmpeg and ffprobe.
//
// Lookup order for one tool (variable V, tool name N):
//   1. the value of V (FFMPEG_PATH or FFPROBE_PATH) when it is a file;
//   2. the sidecar tool folder joined with N, then with N + ".exe", when a
//      folder is found and that name is a file;
//   3. the bare name N, for process creation to search PATH.
// The sidecar tool folder is the first of these that holds ffmpeg as a file
// (also when ffprobe is being resolved): $ZELVANE_BIN_DIR; E/../Resources/bin;
// E/bin; E/../../bin, where E is the running executable's folder.
//
// "Is a file" means a regular file after following links: a folder, a FIFO, a
// device, a dangling link or a path that cannot be queried is not. A variable
// counts only when it is set to valid UTF-8; its value is used verbatim.
//
// Nothing is cached: every call reads the environment and the file system, so
// callers resolve immediately before they start a process. Thread-safe as far
// as the environment is not changed concurrently.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::process {

// The value of an environment variable when it is set and valid UTF-8.
[[nodiscard]] std::optional<std::string> unicode_env(const char* name);

// True when the folder holds "ffmpeg" or "ffmpeg.exe" as a file.
[[nodiscard]] bool dir_has_ffmpeg(const std::filesystem::path& dir);

// The sidecar tool folder, taking the running executable's path from the system.
[[nodiscard]] std::optional<std::filesystem::path> find_sidecar_bin_dir();

// The same search with the executable's path given (none: only the
// variable's folder is tried).
[[nodiscard]] std::optional<std::filesystem::path> find_sidecar_bin_dir(
    const std::optional<std::filesystem::path>& executable);

// Never fails: an existing file, or the bare tool name.
[[nodiscard]] std::string resolve_tool_path(const char* variable, std::string_view tool);

[[nodiscard]] std::string resolve_tool_path(const char* variable, std::string_view tool,
                                            const std::optional<std::filesystem::path>& executable);

}  // namespace zelvane::process
