// zelvane-dev invoke NAME FILE|-
// Routes one command through the application core as the window would, with a
// fresh AppState. FILE holds the invoke payload: the JSON object of the command's
// named arguments, e.g. {"args": {"project": ..., "command": ...}}.
// The last line of standard output is the answer as compact JSON text (exit 0),
// or the rejection text (exit 1). A raw binary answer is summarised as
// {"byteLength":N}.
#include <cstdio>
#include <memory>

#include "verbs.h"
#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_router.h"

namespace zelvane::dev {
namespace {

int invoke(std::span<const std::string_view> args) {
  if (args.size() != 2) {
    std::fputs("usage: zelvane-dev invoke NAME FILE|-\n", stderr);
    return 2;
  }
  std::string text, error;
  if (!read_input(args[1], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  // The payload stays text: each argument is read from it by the command itself.
  auto payload = desktop::JsonPayload::from_text(std::move(text));
  if (!payload) {
    std::printf("invalid invoke payload: %s\n", payload.error().c_str());
    return 1;
  }
  desktop::CommandRouter router;
  router.manage(std::make_shared<desktop::AppState>());
  const auto answer = router.call(desktop::CommandMessage{std::string(args[0]), std::move(*payload)});
  switch (answer.kind) {
    case desktop::AnswerKind::json: std::printf("%s\n", answer.text.c_str()); return 0;
    case desktop::AnswerKind::bytes: std::printf("{\"byteLength\":%zu}\n", answer.bytes.size()); return 0;
    case desktop::AnswerKind::rejected: break;
  }
  std::printf("%s\n", answer.text.c_str());
  return 1;
}

const bool registered = register_verb({"invoke", "NAME FILE|-", &invoke});

}  // namespace
}  // namespace zelvane::dev
