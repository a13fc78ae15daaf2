#pragma once
// The user's settings (config.json in the configuration folder) and their file.
//
// File: one JSON object, two-space indented, keys in the order of AppConfig's
// members below; "api_keys" an object of service name to the key's protected
// form (api_key_vault.h). Also read: the array form [api_keys, local_tts,
// local_image_gen, provider?, prefer?]. A read fails (and yields the default
// settings) on any syntax error, trailing text, a repeated top-level key, a
// wrong JSON type, a missing "api_keys", "local_tts_enabled" or
// "local_image_gen_enabled", or more than five array elements. An absent
// provider reads as "local" and an absent "prefer_on_device_ai" as true, while
// the default settings (no file) hold an empty provider and false. A provider
// that is "modelslab" in any case, with blanks around it, reads as "local".
//
// Writing goes to a temporary file renamed into place: a crash never leaves
// half a file. Both operations are plain file operations; callers that share
// a live copy lock it only to copy it.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "zelvane/desktop/shell/api_key_vault.h"

namespace zelvane::desktop {

struct AppConfig {
  std::map<std::string, std::string, std::less<>> api_keys;  // plain keys in memory
  bool local_tts_enabled = false;
  bool local_image_gen_enabled = false;
  std::string default_tts_provider;
  bool prefer_on_device_ai = false;
  // Protected values that cannot be opened on this machine now: kept as stored
  // and written back unchanged (an entry of api_keys of the same service wins).
  std::map<std::string, std::string, std::less<>> sealed_api_keys;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The file's text as read, values in their stored (protected or plain) form
// in api_keys; the reading error when it does not read as settings.
[[nodiscard]] std::expected<AppConfig, std::string> read_app_config_text(std::string_view text);
// The file's text for a configuration whose api_keys already hold stored forms.
[[nodiscard]] std::string write_app_config_text(const AppConfig& stored);

// What a start finds at the config.json path.
struct ConfigFileRead {
  enum class Status { missing, loaded, unreadable };
  Status status = Status::missing;
  AppConfig config;    // the default settings unless loaded
  std::string reason;  // why an existing file did not read (unreadable)
};

// Reads the file and opens its protected values with `vault`.
[[nodiscard]] ConfigFileRead read_app_config_file(const std::filesystem::path& path, ApiKeyVault& vault);

// Never fails and prints nothing: the default settings when the file is
// missing or does not read.
[[nodiscard]] AppConfig load_app_config(const std::filesystem::path& path, ApiKeyVault& vault);

// Creates the folder, protects every key with `vault` and replaces the file.
// Messages: "Failed to create config dir: ", "Failed to serialize config: ",
// "Failed to write config: ", each followed by the cause.
[[nodiscard]] std::expected<void, std::string> save_app_config(const std::filesystem::path& path,
                                                               const AppConfig& config, ApiKeyVault& vault);

// "modelslab" (trimmed, any ASCII case) becomes "local".
[[nodiscard]] std::string clean_tts_provider(std::string provider);

}  // namespace zelvane::desktop
