/*
 * Decides which file to run for a tool such as ffmpeg. resolve_tool_path first tries the path in
 * an environment variable, then the folder from find_sidecar_bin_dir, and falls back to the bare
 * tool name. The overloads that take an executable path let the folder search start from a given
 * place instead of the running program.
 */
#include "zelvane/process/tool_location.h"

#include <cstdlib>
#include <system_error>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> current_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool dir_has_ffmpeg(const fs::path& dir) {
  return base::regular_file_exists(dir / "ffmpeg") || base::regular_file_exists(dir / "ffmpeg.exe");
}

std::optional<fs::path> find_sidecar_bin_dir() { return find_sidecar_bin_dir(current_executable()); }

std::optional<fs::path> find_sidecar_bin_dir(const std::optional<fs::path>& executable) {
  // The variable's folder counts only if it holds ffmpeg; otherwise the search goes on as if it
  // were unset.
  if (auto dir = unicode_env("ZELVANE_BIN_DIR"); dir && dir_has_ffmpeg(*dir)) return fs::path(*dir);
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  const fs::path exe_dir = executable->parent_path();
  // A path's parent is itself at the root; that is "no parent" here.
  const auto parent_of = [](const fs::path& p) -> std::optional<fs::path> {
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    return p.parent_path();
  };
  // For /opt/App/MacOS/x the order is /opt/App/Resources/bin, /opt/App/MacOS/bin, then /opt/bin.
  const auto parent = parent_of(exe_dir);
  if (parent) {
    if (auto c = *parent / "Resources" / "bin"; dir_has_ffmpeg(c)) return c;
  }
  if (auto c = exe_dir / "bin"; dir_has_ffmpeg(c)) return c;
  if (parent) {
    if (const auto grand = parent_of(*parent)) {
      if (auto c = *grand / "bin"; dir_has_ffmpeg(c)) return c;
    }
  }
  return std::nullopt;
}

std::string resolve_tool_path(const char* variable, std::string_view tool) {
  return resolve_tool_path(variable, tool, current_executable());
}

std::string resolve_tool_path(const char* variable, std::string_view tool, const std::optional<fs::path>& executable) {
  if (auto value = unicode_env(variable); value && base::regular_file_exists(*value)) return *value;
  if (const auto dir = find_sidecar_bin_dir(executable)) {
    const std::string name(tool);
    if (auto c = *dir / name; base::regular_file_exists(c)) return c.string();
    if (auto c = *dir / (name + ".exe"); base::regular_file_exists(c)) return c.string();
  }
  // Finding nothing is not an error. A sidecar folder with ffmpeg but no ffprobe also ends here,
  // and gives "ffprobe".
  return std::string(tool);
}

}  // namespace zelvane::process
