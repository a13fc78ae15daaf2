/*
 * Finds a command by name, runs its body on the calling thread or on the runtime, and passes one
 * answer to the responder. Each call gets its own context, which owns the message and reaches
 * shared services through the router. The app state is handed over once through manage, and
 * commands that need it are rejected until then. The call methods wrap invoke for callers that
 * want to wait for the answer.
 */
#include "zelvane/desktop/router/command_router.h"

#include <exception>
#include <future>
#include <utility>

#include <fmt/format.h>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// A body must answer with a value or a text; an exception that escapes one is
// still answered once, with its text, instead of leaving the page waiting.
CommandAnswer run_body(const RoutedCommand& command, CommandContext& context) {
  try {
    return command.body(context);
  } catch (const std::exception& e) {
    return CommandAnswer::rejected(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    return CommandAnswer::rejected(fmt::format("command {} failed", command.name));
  }
}

}  // namespace

CommandRouter::CommandRouter(std::span<const RoutedCommand> table) : table_(table) {
  by_name_.reserve(table_.size());
  // The map points into the table, so the table's rows must outlive the router.
  for (const auto& command : table_) by_name_.emplace(command.name, &command);
}

// Spawned tasks hold a pointer to this router, so they must finish before its members go away.
CommandRouter::~CommandRouter() { runtime().drain(); }

bool CommandRouter::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mutex_);
  // The first state stays for good: a second one, or a null one, is turned down with false.
  if (state_ || !state) return false;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<AppState> CommandRouter::managed_state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

const RoutedCommand* CommandRouter::find(std::string_view name) const noexcept {
  // Names outside the length limits cannot match, so they are dropped before any hashing.
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return nullptr;
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

AsyncRuntime& CommandRouter::runtime() {
  // The thread pools are created at first use, and call_once keeps two first callers from each
  // making their own.
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<AsyncRuntime>(); });
  return *runtime_;
}

bool CommandRouter::invoke(CommandMessage message, Responder respond) {
  const RoutedCommand* command = find(message.name);
  // False means the name is unknown and the responder has not been called, so the caller must
  // answer itself.
  if (command == nullptr) return false;

  auto frame = [this, command](CommandMessage owned, Responder answer) {
    CommandContext context(std::move(owned), *this);
    // Checked before the body runs, so a command marked as needing state never starts without it.
    if (command->takes_state) {
      if (auto state = context.state(); !state) {
        answer(CommandAnswer::rejected(std::move(state).error()));
        return;
      }
    }
    answer(run_body(*command, context));
  };

  if (command->road == Road::sync) {
    frame(std::move(message), std::move(respond));
  } else {
    // The lambda is mutable because it moves the message and responder out, which is fine as a
    // task runs once.
    runtime().spawn([frame, owned = std::move(message), answer = std::move(respond)]() mutable {
      frame(std::move(owned), std::move(answer));
    });
  }
  return true;
}

bool CommandRouter::wait_for_background(std::chrono::steady_clock::duration timeout) {
  // The timeout covers only the background jobs; draining spawned tasks takes as long as they
  // need.
  runtime().drain();
  return jobs_.wait_idle(timeout);
}

CommandAnswer CommandRouter::call(CommandMessage message) {
  std::promise<CommandAnswer> answered;
  auto answer = answered.get_future();
  // Copied because the message is moved into invoke, yet the name is needed for the not-found
  // text.
  std::string name = message.name;
  // The responder refers to a local promise, which stays alive because get below waits until the
  // answer is set.
  if (!invoke(std::move(message), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); })) {
    return CommandAnswer::rejected(fmt::format("Command {} not found", name));
  }
  return answer.get();
}

CommandAnswer CommandRouter::call(std::string_view name, JsonValue payload) {
  return call(CommandMessage{std::string(name), std::move(payload)});
}

}  // namespace zelvane::desktop
