/*
 * Finds the Python scripts folder and an interpreter to run them with. Both searches try fixed
 * places in order and take the first that exists, and the interpreter search begins in the folder
 * that resources_dir yields. An override set beforehand therefore steers both.
 */
#include <unistd.h>

#include <mutex>

#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/desktop/shell/app_folders.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// The desktop project's source folder on the build machine.
const fs::path kBuildProjectDir = ZELVANE_DESKTOP_SOURCE_DIR;

// Guards resources_override, which may be set on one thread while another looks up the folder.
std::mutex override_mutex;
std::optional<fs::path> resources_override;

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // Linux keeps a link to the running program here. If it cannot be read, the places next to the
  // executable are skipped.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  // With the error code, a folder that cannot be examined counts as absent and does not throw.
  return fs::exists(p, ec);
}

}  // namespace

void set_resources_dir_override(std::optional<fs::path> dir) {
  std::lock_guard lock(override_mutex);
  resources_override = std::move(dir);
}

fs::path resources_dir() {
  {
    std::lock_guard lock(override_mutex);
    // The override wins without a check that it exists. The lock ends with this block, before the
    // file system is searched.
    if (resources_override) return *resources_override;
  }
  std::vector<fs::path> candidates{kBuildProjectDir / "python"};
  if (auto exe = executable_path()) {
    const fs::path folder = exe->parent_path();
    // For /opt/app/bin/tool this adds /opt/app/Resources/python, and the next line adds
    // /opt/app/bin/python.
    if (folder.has_parent_path()) candidates.push_back(folder.parent_path() / "Resources" / "python");
    candidates.push_back(folder / "python");
  }
  for (const auto& c : candidates) {
    if (path_exists(c)) return c;
  }
  // Relative, so it is resolved against the working directory.
  return "python";
}

std::optional<std::string> venv_python_path(const fs::path& venv) {
  for (const fs::path& rel : {fs::path("bin/python3"), fs::path("bin/python"), fs::path("Scripts/python.exe"),
                              fs::path("Scripts/python3.exe")}) {
    if (path_exists(venv / rel)) return path_text(venv / rel);
  }
  return std::nullopt;
}

// Virtual environments come before interpreters known by name, and the one beside the scripts
// comes first of all.
std::optional<std::string> find_python_interpreter() {
  if (auto p = venv_python_path(resources_dir() / ".venv")) return p;
  if (auto exe = executable_path(); exe && exe->parent_path().has_parent_path()) {
    if (auto p = venv_python_path(exe->parent_path().parent_path() / "Tessary-FineTune" / "venv")) return p;
  }
  if (auto p = venv_python_path(kBuildProjectDir / "../../../Tessary-FineTune/venv")) return p;
  for (const char* name : {"python3.14", "python3", "python"}) {
    process::SpawnRequest probe;
    probe.program = name;
    probe.args = {"--version"};
    auto run = process::run_and_capture(std::move(probe));
    // A name counts only if it runs and exits with success. It is returned as the bare name, not
    // as a path.
    if (run && run->status.success()) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace zelvane::desktop
