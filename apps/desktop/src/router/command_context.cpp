/*
 * Gives a command body its view of one call: the message, its row in the command table and the
 * services of the router. Argument reading is layered: optional_arg_text finds the text of a key,
 * arg_text insists that it is there, and read_arg hands it to a reader. Errors made here about an
 * argument name both the key and the command.
 */
#include "zelvane/desktop/router/command_context.h"

#include <algorithm>

#include <fmt/format.h>

#include "zelvane/desktop/router/command_router.h"

namespace zelvane::desktop {

// The row is looked up by message_.name, since the parameter has been moved from; message_ must
// therefore be declared before row_.
CommandContext::CommandContext(CommandMessage message, CommandRouter& router)
    : message_(std::move(message)), router_(router), row_(router.find(message_.name)) {}

CommandContext::~CommandContext() = default;

AsyncRuntime& CommandContext::runtime() { return router_.runtime(); }
jobs::EventEmitter& CommandContext::events() { return router_.events(); }
jobs::BackgroundJobs& CommandContext::background_jobs() { return router_.background_jobs(); }
const DesktopServices& CommandContext::desktop() const { return router_.desktop_services(); }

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

std::expected<std::optional<std::string_view>, std::string> CommandContext::optional_arg_text(
    std::string_view key) const {
  // A body may read only the keys its table row lists, so a forgotten key fails even when the
  // caller sent it. A command without a row skips this check.
  if (row_ != nullptr && std::ranges::find(row_->arguments, key) == row_->arguments.end()) {
    return std::unexpected(invalid_args(
        key, fmt::format("command {} reads key {}, which its table row does not list", message_.name, key)));
  }
  const auto* json = std::get_if<JsonPayload>(&message_.payload);
  if (json == nullptr) {
    return std::unexpected(
        invalid_args(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                      message_.name, key)));
  }
  // An absent key is an empty optional, not an error; a payload that is not an object has no
  // members and gives the same.
  return json->member(key);
}

std::expected<std::string_view, std::string> CommandContext::arg_text(std::string_view key) const {
  auto text = optional_arg_text(key);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) {
    return std::unexpected(invalid_args(key, fmt::format("command {} missing required key {}", message_.name, key)));
  }
  // The view points into the payload text of the message, so it must not be used once that payload
  // is released.
  return **text;
}

std::expected<void, std::string> CommandContext::read_arg(std::string_view key, const TextReader& read) const {
  auto text = arg_text(key);
  if (!text) return std::unexpected(std::move(text).error());
  // Only the reader's own error is wrapped here; the error from arg_text already carries the key
  // and command.
  if (auto ok = read(*text); !ok) return std::unexpected(invalid_args(key, ok.error()));
  return {};
}

}  // namespace zelvane::desktop
