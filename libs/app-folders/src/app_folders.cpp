/*
 * Works out the application's folders from environment variables, without touching the disk. The
 * config, data and cache lookups share one XDG rule and add the application identifier to its
 * result; they can fail. The legacy lookup has its own chain of home variables and ends in a
 * fallback, so it always yields a path. Variables are read through a passed-in function.
 */
#include "zelvane/app_folders/app_folders.h"

#include <cstdlib>

#include "zelvane/base/utf8.h"

namespace zelvane::app_folders {
namespace {

namespace fs = std::filesystem;

}  // namespace

// A value of two spaces gives none, while " a " comes back with both its spaces.
std::optional<std::string> non_blank_variable(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !base::is_valid_utf8(*value) || base::trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

// With XDG_CONFIG_HOME "conf" and HOME "/home/u", the relative value is skipped and the result is
// "/home/u/.config".
std::expected<fs::path, std::string> xdg_base_dir(const EnvLookup& env, std::string_view variable,
                                                  std::string_view home_relative) {
  if (auto value = env(variable); value && !value->empty() && fs::path(*value).is_absolute()) {
    return fs::path(*value);
  }
  auto home = env("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) {
    return std::unexpected(std::string(variable) + " is not an absolute path and HOME is not set");
  }
  // home_relative must not start with a slash: joining an absolute path would discard HOME.
  return fs::path(*home) / home_relative;
}

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The copy adds the terminating null that getenv needs and a string_view may lack.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<fs::path, std::string> app_config_dir(const EnvLookup& env) {
  auto base = xdg_base_dir(env, "XDG_CONFIG_HOME", ".config");
  if (!base) return std::unexpected(std::move(base).error());
  return *base / kAppIdentifier;
}

std::expected<fs::path, std::string> app_data_dir(const EnvLookup& env) {
  auto base = xdg_base_dir(env, "XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(std::move(base).error());
  return *base / kAppIdentifier;
}

std::expected<fs::path, std::string> app_local_data_dir(const EnvLookup& env) { return app_data_dir(env); }

std::expected<fs::path, std::string> app_cache_dir(const EnvLookup& env) {
  auto base = xdg_base_dir(env, "XDG_CACHE_HOME", ".cache");
  if (!base) return std::unexpected(std::move(base).error());
  return *base / kAppIdentifier;
}

fs::path home_dir_at_startup(const EnvLookup& env) {
  if (auto home = non_blank_variable(env, "HOME")) return fs::path(*home);
  if (auto profile = non_blank_variable(env, "USERPROFILE")) return fs::path(*profile);
  auto drive = non_blank_variable(env, "HOMEDRIVE");
  auto path = non_blank_variable(env, "HOMEPATH");
  if (drive && path) return fs::path(*drive + *path);
  return fs::path(".");
}

fs::path models_dir_at_startup(const EnvLookup& env) { return home_dir_at_startup(env) / ".cache" / "quorval"; }

}  // namespace zelvane::app_folders
