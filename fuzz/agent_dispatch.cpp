// "agent_dispatch_action" as the page (or `zelvane-dev invoke`) sends it: the
// input is the text of its "args" value, routed through the application core.
//
// Properties beyond survival: an argument that the argument reader accepts is
// always answered (never rejected), and an unreadable one always rejected with
// the frame's wrapped text; every answer is JSON of {ok, code, message?,
// planned?} in that order, ok exactly for "ok" and "async_queued", a planned
// action only with those codes and with "kind" first; a second identical call
// gives the identical answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/desktop/agent/agent_args.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/project_model/json_value.h"

namespace desktop = zelvane::desktop;
namespace pm = zelvane::project_model;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::string_view kWrapped = "invalid args `args` for command `agent_dispatch_action`: ";

void check_answer(const std::string& text) {
  const auto value = pm::parse_json_text(text);
  check(value.has_value() && value->is_object());
  const auto& object = value->get_ref<const pm::JsonValue::object_t&>();
  check(object.size() >= 2 && object.size() <= 4);
  const auto ok = value->find("ok");
  const auto code = value->find("code");
  check(ok != value->end() && ok->is_boolean() && code != value->end() && code->is_string());
  const std::string& word = code->get_ref<const std::string&>();
  const bool ok_code = word == "ok" || word == "async_queued";
  check(ok_code || word == "missing_selection" || word == "unsupported" || word == "missing_params");
  check(ok->get<bool>() == ok_code);
  const auto message = value->find("message");
  if (message != value->end()) check(message->is_string());
  const auto planned = value->find("planned");
  if (planned != value->end()) {
    check(ok_code && planned->is_object() && planned->contains("kind"));
    // The answer text keeps the writer's order: ok, code, message, planned; kind first.
    const std::size_t at = text.find(",\"planned\":{\"kind\":\"");
    check(at != std::string::npos);
  } else {
    // Refusals carry a message; only Info has neither planned nor a refusal code.
    check(message != value->end());
  }
  check(text.rfind(ok->get<bool>() ? "{\"ok\":true,\"code\":" : "{\"ok\":false,\"code\":", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto args = pm::parse_json_text(input);
  if (!args) return 0;
  const bool readable = desktop::read_agent_dispatch_args(pm::JsonValue(*args)).has_value();

  desktop::CommandRouter router;  // the command takes no state
  const auto first = router.call("agent_dispatch_action", pm::JsonValue{{"args", *args}});
  static const bool trace = std::getenv("ZELVANE_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s %.200s\n", first.ok() ? "answer" : "rejected", first.text.c_str());
  if (!readable) {
    check(!first.ok() && first.text.starts_with(kWrapped));
    return 0;
  }
  check(first.kind == desktop::AnswerKind::json);
  check_answer(first.text);
  const auto second = router.call("agent_dispatch_action", pm::JsonValue{{"args", std::move(*args)}});
  check(second.kind == desktop::AnswerKind::json && second.text == first.text);
  return 0;
}
