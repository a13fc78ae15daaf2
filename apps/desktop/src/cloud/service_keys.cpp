/*
 * Looks up the stored key of a service and words the message for a missing one.
 */
#include "zelvane/desktop/cloud/service_keys.h"

#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop::cloud {

// No stored key gives empty text, not an error; the error is kept for a failed lock.
std::expected<std::string, std::string> copy_service_key(AppState& state, std::string_view service) {
  auto config = state.config.lock();
  if (!config) return std::unexpected(std::move(config).error());
  const auto it = (*config)->api_keys.find(service);
  return it == (*config)->api_keys.end() ? std::string() : it->second;
}

std::string key_not_configured(std::string_view label) {
  return std::string(label) + " API key not configured. Add it in Settings.";
}

}  // namespace zelvane::desktop::cloud
