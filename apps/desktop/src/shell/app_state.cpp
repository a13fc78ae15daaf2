/*
 * Changes and saves the live settings, and stops the local AI processes held in the state. A
 * change goes through change_live_config, which edits the shared config under its lock and hands a
 * copy to save_live_config; that one refuses when saving is switched off, or else picks the vault
 * and writes the file.
 */
#include "zelvane/desktop/shell/app_state.h"

#include <cstdio>

#include <fmt/format.h>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/process/path_text.h"

namespace zelvane::desktop {
namespace {

// A state without a vault protects nothing: a save that has keys to protect fails.
class NoKeyVault final : public ApiKeyVault {
 public:
  std::expected<std::string, std::string> seal(std::string_view, std::string_view) override {
    return std::unexpected(std::string("no key vault"));
  }
  // Hands the stored text back as the key, whatever its form.
  UnsealedKey unseal(std::string_view, std::string_view stored) override {
    return {UnsealedKey::Kind::plain, std::string(stored)};
  }
};

}  // namespace

local_ai::Runtime local_ai_runtime(const AppState& state) {
  return {state.models_dir, state.config_path, state.inference_port, state.media_port, state.machine};
}

void stop_all_sidecars(AppState& state) noexcept {
  local_ai::stop_slot(state.inference_server);
  local_ai::stop_slot(state.media_server);
  local_ai::stop_slot(state.image_sidecar);
}

std::expected<void, std::string> save_live_config(const AppState& state, const AppConfig& copy) {
  if (!state.save_config) {
    std::string message =
        fmt::format("Not saving settings to {}: the file did not read as settings at start-up and was left as found",
                    process::path_text(state.config_path));
    std::fputs(fmt::format("[quorval] {}\n", message).c_str(), stderr);
    std::fflush(stderr);
    return std::unexpected(std::move(message));
  }
  if (state.key_vault) return save_app_config(state.config_path, copy, *state.key_vault);
  NoKeyVault none;
  return save_app_config(state.config_path, copy, none);
}

std::expected<void, std::string> change_live_config(AppState& state, const std::function<void(AppConfig&)>& change) {
  // Held across both the edit and the write, so two changes reach the file in the order in which
  // they were made.
  const std::lock_guard saving(state.config_save_lock);
  // The copy lets the config lock go before the file and vault work, so readers of the settings do
  // not wait for it.
  AppConfig copy;
  {
    auto config = state.config.lock();
    if (!config) return std::unexpected(std::move(config).error());
    change(**config);
    copy = **config;
  }
  return save_live_config(state, copy);
}

}  // namespace zelvane::desktop
