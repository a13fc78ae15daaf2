#pragma once
// The user's keys for outside services, as the cloud commands read them from
// the live settings (AppState::config): the value stored under the exact
// service name, copied under the configuration lock, which is released before
// any request. A missing entry and an empty value both mean "not configured";
// any other value is used exactly as stored, blanks included.

#include <expected>
#include <string>
#include <string_view>

namespace zelvane::desktop {
struct AppState;
}

namespace zelvane::desktop::cloud {

// The stored key, empty when none; the lock's poisoned message otherwise.
[[nodiscard]] std::expected<std::string, std::string> copy_service_key(AppState& state, std::string_view service);

// label + " API key not configured. Add it in Settings."
[[nodiscard]] std::string key_not_configured(std::string_view label);

}  // namespace zelvane::desktop::cloud
