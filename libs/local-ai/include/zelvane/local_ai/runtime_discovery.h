#pragma once
// Which Python interpreter runs the local servers' scripts, whether
// llama-server is available and whether an sd-cli program is present. The
// routines only look (environment, disk, and for interpreters on PATH a
// version probe); none fails, a miss is all they report, and nothing is cached.
//
//   resources_dir            the scripts folder: the --resources override, then
//                            [the build-time project folder/python, with the
//                            ZELVANE_DEV_PATHS build option only],
//                            EXE_DIR/../Resources/python, EXE_DIR/python; else
//                            the relative "python". The build copies
//                            apps/desktop/python beside each executable.
//   venv_python_path V       V/bin/python3, then V/bin/python (a folder counts)
//   find_python_interpreter  RESOURCES/.venv, EXE_DIR/../Tessary-FineTune/venv,
//                            [build-time folder/../../../Tessary-FineTune/venv,
//                            ZELVANE_DEV_PATHS only], then "python3.14",
//                            "python3", "python" on PATH whose "--version"
//                            exits 0 within 10 s (answered as the bare name)
//   runtime_python_exe R     R/bin/python3 when it is a file
//   find_python_runtime M    M/python-runtime, models_dir/python-runtime, then
//                            find_python_interpreter
//   is_python_venv P         P begins with "/" and P's grandparent holds a
//                            file pyvenv.cfg
//   find_llama_server M      LLAMA_SERVER_BIN non-blank (not looked up), or
//                            llama-server (a file) in D or D/bin for D =
//                            M/llama-runtime, models_dir/llama-runtime,
//                            RESOURCES/llama; else in an entry of PATH
//   sd_cli_present D         D holds sd-cli-cuda, sd-cli-vulkan, sd-cli-cpu,
//                            sd-cli or sd as a file (no bin sub-folder)
//
// PATH is split at ":" (an empty entry is the working folder). Paths handed
// back as text have bytes that are not UTF-8 replaced by U+FFFD. Any thread;
// the probes block the caller while they run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/app_folders/app_folders.h"

namespace zelvane::local_ai {

[[nodiscard]] std::filesystem::path resources_dir();
// Makes `dir` the answer of resources_dir (none: the search again); for the
// development harness's --resources and for tests.
void set_resources_dir_override(std::optional<std::filesystem::path> dir);

// The entries of the environment's PATH in order; none when PATH is unset or
// not UTF-8.
[[nodiscard]] std::vector<std::filesystem::path> path_entries(const app_folders::EnvLookup& env);
// The first PATH entry that holds `name` as an executable regular file.
[[nodiscard]] std::optional<std::filesystem::path> program_on_path(std::string_view name,
                                                                   const app_folders::EnvLookup& env);

[[nodiscard]] std::optional<std::string> venv_python_path(const std::filesystem::path& venv);
[[nodiscard]] std::optional<std::string> find_python_interpreter(
    const app_folders::EnvLookup& env = app_folders::process_environment());
[[nodiscard]] std::optional<std::filesystem::path> runtime_python_exe(const std::filesystem::path& runtime);
[[nodiscard]] bool python_runtime_installed(const std::filesystem::path& runtime);
[[nodiscard]] std::optional<std::string> find_python_runtime(const std::filesystem::path& models,
                                                             const app_folders::EnvLookup& env);
[[nodiscard]] bool is_python_venv(std::string_view interpreter);

[[nodiscard]] bool llama_server_in_dir(const std::filesystem::path& dir);
[[nodiscard]] bool find_llama_server(const std::filesystem::path& models, const app_folders::EnvLookup& env);
[[nodiscard]] bool sd_cli_present(const std::filesystem::path& dir);

}  // namespace zelvane::local_ai
