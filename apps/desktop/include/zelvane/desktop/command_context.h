#pragma once
// The frame around one command body: the message it owns, the managed state and
// the reading of its named arguments, with the framework's texts:
//
//   state missing:  "state not managed for field `state` on command `NAME`. You
//                    must call `.manage()` before using this command"
//   every argument failure, wrapped:  "invalid args `KEY` for command `NAME`: INNER"
//   INNER for an absent required key: "command NAME missing required key KEY"
//   INNER for a raw body:             "command NAME expected a value for key KEY
//                                      but the IPC call used a bytes payload"
//
// A context belongs to one call and one thread at a time.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "zelvane/desktop/command_message.h"

namespace zelvane::desktop {

struct AppState;
class AsyncRuntime;
class BackgroundJobs;
class EventEmitter;
class CommandRouter;

class CommandContext {
 public:
  CommandContext(CommandMessage message, CommandRouter& router) : message_(std::move(message)), router_(router) {}

  [[nodiscard]] std::string_view name() const noexcept { return message_.name; }
  [[nodiscard]] CommandMessage& message() noexcept { return message_; }
  [[nodiscard]] AsyncRuntime& runtime();
  [[nodiscard]] EventEmitter& events();
  [[nodiscard]] BackgroundJobs& background_jobs();

  // The registered AppState, or the framework's state error.
  [[nodiscard]] std::expected<std::shared_ptr<AppState>, std::string> state() const;

  // A required argument; the body may move from the value. Absent: the wrapped
  // missing-key text. Null counts as present (the body's reader decides).
  [[nodiscard]] std::expected<JsonValue*, std::string> arg(std::string_view key);
  // An optional argument: nullptr when absent or null.
  [[nodiscard]] std::expected<JsonValue*, std::string> optional_arg(std::string_view key);

  // "invalid args `KEY` for command `NAME`: INNER"
  [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view inner) const;

 private:
  CommandMessage message_;
  CommandRouter& router_;
};

}  // namespace zelvane::desktop
