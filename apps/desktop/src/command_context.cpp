/*
 * Gives command handlers their view of one call: the router's services, the managed state and the
 * arguments in the message payload. Failures come back as text naming the command, ready to be
 * used in a rejection.
 */
#include "zelvane/desktop/command_context.h"

#include <fmt/format.h>

#include "zelvane/desktop/command_router.h"

namespace zelvane::desktop {

AsyncRuntime& CommandContext::runtime() { return router_.runtime(); }
EventEmitter& CommandContext::events() { return router_.events(); }
BackgroundJobs& CommandContext::background_jobs() { return router_.background_jobs(); }

std::expected<std::shared_ptr<AppState>, std::string> CommandContext::state() const {
  auto state = router_.managed_state();
  if (!state) {
    return std::unexpected(fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
        message_.name));
  }
  return state;
}

std::string CommandContext::invalid_args(std::string_view key, std::string_view inner) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, message_.name, inner);
}

// Gives nullptr when the payload is not an object, the key is absent or its value is null. The
// pointer leads into the message's own payload, so it must not outlive it.
std::expected<JsonValue*, std::string> CommandContext::optional_arg(std::string_view key) {
  auto* json = std::get_if<JsonValue>(&message_.payload);
  if (json == nullptr) {
    return std::unexpected(invalid_args(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", message_.name,
                         key)));
  }
  if (!json->is_object()) return nullptr;
  auto& members = json->get_ref<JsonValue::object_t&>();
  const auto it = members.find(key);
  if (it == members.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

std::expected<JsonValue*, std::string> CommandContext::arg(std::string_view key) {
  auto* json = std::get_if<JsonValue>(&message_.payload);
  // Cannot yield nullptr: without a JSON payload, optional_arg returns the error.
  if (json == nullptr) return optional_arg(key);  // the bytes-payload text
  if (json->is_object()) {
    auto& members = json->get_ref<JsonValue::object_t&>();
    const auto it = members.find(key);
    // A null value counts as present here, unlike in optional_arg; a payload that is not an object
    // ends in the missing-key error.
    if (it != members.end()) return &it->second;
  }
  return std::unexpected(
      invalid_args(key, fmt::format("command {} missing required key {}", message_.name, key)));
}

}  // namespace zelvane::desktop
