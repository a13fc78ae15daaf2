#pragma once
// The per-user folders of the application, named after its identifier
// "com.zelvane.desktop", and the legacy folder of earlier versions.
//
//   configuration  $XDG_CONFIG_HOME/com.zelvane.desktop  (else $HOME/.config/...)
//   data           $XDG_DATA_HOME/com.zelvane.desktop    (else $HOME/.local/share/...)
//   local data     the data folder (Linux has no roaming split)
//   cache          $XDG_CACHE_HOME/com.zelvane.desktop   (else $HOME/.cache/...)
//   legacy         home + ".cache/quorval" (home: HOME, USERPROFILE, HOMEDRIVE+HOMEPATH, else ".")
//
// An XDG variable that is unset, empty or not absolute is ignored, as the XDG
// base-directory rules say. Nothing here creates a folder. Pure apart from
// reading the environment; any thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::app_folders {

inline constexpr std::string_view kAppIdentifier = "com.zelvane.desktop";

// Reads one environment variable; none when unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
[[nodiscard]] EnvLookup process_environment();
// A variable that is set, valid UTF-8 and not empty once white space is
// trimmed from both ends: its value as set (not trimmed); none otherwise.
[[nodiscard]] std::optional<std::string> non_blank_variable(const EnvLookup& env, std::string_view name);

struct AppFolders {
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  std::filesystem::path local_data_dir;
};

// An XDG base folder: `variable` when absolute, else $HOME/`home_relative`
// (HOME absolute), else "VARIABLE is not an absolute path and HOME is not set".
[[nodiscard]] std::expected<std::filesystem::path, std::string> xdg_base_dir(const EnvLookup& env,
                                                                             std::string_view variable,
                                                                             std::string_view home_relative);

// Each fails with a sentence naming what is missing (the setup hook puts its own
// prefix before it).
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_config_dir(const EnvLookup& env);
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir(const EnvLookup& env);
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir(const EnvLookup& env);
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_cache_dir(const EnvLookup& env);

// The user's home as the legacy lookup sees it: HOME, USERPROFILE (each set,
// valid UTF-8 and not blank), HOMEDRIVE followed by HOMEPATH, else ".".
[[nodiscard]] std::filesystem::path home_dir_at_startup(const EnvLookup& env);
// home + ".cache" + "quorval": the legacy folder, whose "models" folder and
// config.json earlier versions used.
[[nodiscard]] std::filesystem::path models_dir_at_startup(const EnvLookup& env);

}  // namespace zelvane::app_folders
