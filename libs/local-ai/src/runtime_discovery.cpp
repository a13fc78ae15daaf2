/*
 * Finds the programs that on-device AI runs on: a Python interpreter, llama-server and the sd-cli
 * family. The interpreter search starts with a runtime under the models folder, goes on to virtual
 * environments near the resources and the executable, and ends with names on PATH; the first hit
 * wins. Results are not cached, so a later call sees what has been installed or removed since. The
 * only mutable shared state is the resources folder override, kept behind a mutex.
 */
#include "zelvane/local_ai/runtime_discovery.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each version probe of an interpreter on PATH gets this long before it counts as missing.
constexpr auto kVersionProbeLimit = 10s;

std::mutex override_mutex;
std::optional<fs::path> resources_override;

// On Linux /proc/self/exe links to the running binary, so the result does not depend on the
// working directory. On failure callers skip the places they would derive from it.
std::optional<fs::path> executable_path() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

#ifdef ZELVANE_DEV_PATHS
// The desktop project's source folder on the build machine.
const fs::path kBuildProjectDir = ZELVANE_DESKTOP_SOURCE_DIR;
#endif

// An executable file may still fail to start, so only a successful exit counts. The output is
// capped and never looked at.
bool version_probe_succeeds(const fs::path& program) {
  process::SpawnRequest probe;
  probe.program = program.string();
  probe.args = {"--version"};
  process::CaptureOptions options;
  options.time_limit = kVersionProbeLimit;
  options.stdout_limit = 4096;
  options.stderr_limit = 4096;
  auto run = process::run_and_capture(std::move(probe), options);
  return run && run->status.success();
}

}  // namespace

void set_resources_dir_override(std::optional<fs::path> dir) {
  std::lock_guard lock(override_mutex);
  resources_override = std::move(dir);
}

// An override is returned without checking that it exists. Otherwise the first existing candidate
// wins, and the relative "python" is the last resort, so callers must expect a path with nothing
// behind it.
fs::path resources_dir() {
  {
    std::lock_guard lock(override_mutex);
    if (resources_override) return *resources_override;
  }
  std::vector<fs::path> candidates;
#ifdef ZELVANE_DEV_PATHS
  candidates.push_back(kBuildProjectDir / "python");
#endif
  if (auto exe = executable_path()) {
    const fs::path folder = exe->parent_path();
    // For /opt/app/bin/tool this adds /opt/app/Resources/python, and the next push adds
    // /opt/app/bin/python. The root folder is its own parent, so a binary directly in "/" has no
    // such sibling.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
      candidates.push_back(folder.parent_path() / "Resources" / "python");
    }
    candidates.push_back(folder / "python");
  }
  for (const auto& c : candidates) {
    if (path_exists(c)) return c;
  }
  return "python";
}

// "/usr/bin::/bin" gives "/usr/bin", "." and "/bin", since an empty entry means the current
// folder. An unset or non-UTF-8 PATH gives no entries, while a set but empty one gives ".".
std::vector<fs::path> path_entries(const app_folders::EnvLookup& env) {
  std::vector<fs::path> entries;
  auto value = env("PATH");
  if (!value || !base::is_valid_utf8(*value)) return entries;
  std::string_view rest = *value;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    entries.emplace_back(entry.empty() ? std::string_view(".") : entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return entries;
}

std::optional<fs::path> program_on_path(std::string_view name, const app_folders::EnvLookup& env) {
  for (const fs::path& entry : path_entries(env)) {
    const fs::path candidate = entry / name;
    std::error_code ec;
    // Folders can carry the execute bit too, hence the regular file test first. With the error
    // code overload an unreadable entry is passed over instead of throwing.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> venv_python_path(const fs::path& venv) {
  for (const char* rel : {"bin/python3", "bin/python"}) {
    if (path_exists(venv / rel)) return process::path_text(venv / rel);
  }
  return std::nullopt;
}

// Virtual environments are accepted because the file exists; PATH candidates must also answer
// --version. The result is therefore either a path or a bare name such as "python3".
std::optional<std::string> find_python_interpreter(const app_folders::EnvLookup& env) {
  if (auto p = venv_python_path(resources_dir() / ".venv")) return p;
  if (auto exe = executable_path(); exe && exe->parent_path().has_parent_path()) {
    if (auto p = venv_python_path(exe->parent_path().parent_path() / "Tessary-FineTune" / "venv")) return p;
  }
#ifdef ZELVANE_DEV_PATHS
  if (auto p = venv_python_path(kBuildProjectDir / "../../../Tessary-FineTune/venv")) return p;
#endif
  for (const char* name : {"python3.14", "python3", "python"}) {
    if (auto program = program_on_path(name, env); program && version_probe_succeeds(*program)) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

std::optional<fs::path> runtime_python_exe(const fs::path& runtime) {
  const fs::path candidate = runtime / "bin" / "python3";
  if (is_file(candidate)) return candidate;
  return std::nullopt;
}

bool python_runtime_installed(const fs::path& runtime) { return runtime_python_exe(runtime).has_value(); }

std::optional<std::string> find_python_runtime(const fs::path& models, const app_folders::EnvLookup& env) {
  for (const fs::path& root : {models, models_dir(env)}) {
    if (auto exe = runtime_python_exe(root / "python-runtime")) return process::path_text(*exe);
  }
  return find_python_interpreter(env);
}

// For /x/venv/bin/python3 this looks for /x/venv/pyvenv.cfg. A bare name from the PATH search is
// never a venv.
bool is_python_venv(std::string_view interpreter) {
  if (!interpreter.starts_with('/')) return false;
  const fs::path path(interpreter);
  const fs::path parent = path.parent_path();
  if (parent == path || !parent.has_relative_path()) return false;  // directly in "/": no grandparent
  return is_file(parent.parent_path() / "pyvenv.cfg");
}

bool llama_server_in_dir(const fs::path& dir) {
  return is_file(dir / "llama-server") || is_file(dir / "bin" / "llama-server");
}

// A non-blank LLAMA_SERVER_BIN settles the answer before the disk is searched.
bool find_llama_server(const fs::path& models, const app_folders::EnvLookup& env) {
  if (app_folders::non_blank_variable(env, "LLAMA_SERVER_BIN")) return true;
  for (const fs::path& dir : {models / "llama-runtime", models_dir(env) / "llama-runtime", resources_dir() / "llama"}) {
    if (llama_server_in_dir(dir)) return true;
  }
  for (const fs::path& entry : path_entries(env)) {
    if (is_file(entry / "llama-server")) return true;
  }
  return false;
}

bool sd_cli_present(const fs::path& dir) {
  for (const char* name : {"sd-cli-cuda", "sd-cli-vulkan", "sd-cli-cpu", "sd-cli", "sd"}) {
    if (is_file(dir / name)) return true;
  }
  return false;
}

}  // namespace zelvane::local_ai
