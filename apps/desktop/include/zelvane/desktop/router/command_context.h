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
//   INNER for a key its row lacks:    "command NAME reads key KEY, which its
//                                      table row does not list"
//
// The keys a body may read are those of its command's table row: a context
// made for a routed name refuses any other (a fault of the body, which the
// router's test finds for every row). An argument stays the raw JSON text the
// request held (arg_text) until the body reads it, on one road: through a
// codec of the reading engine (codec_arg, optional_codec_arg, record_arg and
// text_arg, in "zelvane/desktop/router/record_args.h"), or as octets
// (bytes_arg). No body parses an argument into a value tree of its own.
//
// A context belongs to one call and one thread at a time.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::jobs {
class BackgroundJobs;
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::desktop {

struct AppState;
class AsyncRuntime;
class CommandRouter;
struct DesktopServices;
struct RoutedCommand;

class CommandContext {
 public:
  CommandContext(CommandMessage message, CommandRouter& router);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  [[nodiscard]] std::string_view name() const noexcept { return message_.name; }
  [[nodiscard]] CommandMessage& message() noexcept { return message_; }
  [[nodiscard]] AsyncRuntime& runtime();
  [[nodiscard]] jobs::EventEmitter& events();
  [[nodiscard]] jobs::BackgroundJobs& background_jobs();
  [[nodiscard]] const DesktopServices& desktop() const;

  // The registered AppState, or the framework's state error.
  [[nodiscard]] std::expected<std::shared_ptr<AppState>, std::string> state() const;

  // The raw JSON text of a required argument (valid while the context lives).
  // Absent: the wrapped missing-key text; null counts as present.
  [[nodiscard]] std::expected<std::string_view, std::string> arg_text(std::string_view key) const;
  // The raw text of an optional argument: none when absent (null is present).
  [[nodiscard]] std::expected<std::optional<std::string_view>, std::string> optional_arg_text(
      std::string_view key) const;

  // Runs `read` over the raw text of required argument `key`; a failure of the
  // reader (its message) comes back wrapped as invalid_args.
  using TextReader = std::function<std::expected<void, std::string>(std::string_view text)>;
  [[nodiscard]] std::expected<void, std::string> read_arg(std::string_view key, const TextReader& read) const;

  // Argument `key` read as record R by the reading engine (direct rules, as a
  // parsed value reads), with the engine's messages wrapped as invalid_args.
  // `C` is a codec in the engine's form; R's registered one is read by
  // codec_arg<R>, so C is named only for a type read by a second codec.
  // Defined in "zelvane/desktop/router/record_args.h", which brings the
  // engine's templates.
  template <class R, class C>
  [[nodiscard]] std::expected<R, std::string> record_arg(std::string_view key) const;

  // A byte-array argument (JSON integers 0-255) read from its text into octets
  // without a JSON tree (byte_array_arg.h), failures wrapped as invalid_args.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(std::string_view key) const;

  // "invalid args `KEY` for command `NAME`: INNER"
  [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view inner) const;

 private:
  CommandMessage message_;
  CommandRouter& router_;
  // The keys of the command's table row; none for a name the router does not
  // route (then any key may be read).
  const RoutedCommand* row_ = nullptr;
};

}  // namespace zelvane::desktop
