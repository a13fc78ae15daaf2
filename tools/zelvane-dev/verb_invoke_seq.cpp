// zelvane-dev invoke-seq [OPTIONS] FILE
// Routes a sequence of commands through one start-up of the application core:
// one AppState (and so one render state) serves every step.
//
//   FILE | -    a JSON array of steps {"command":NAME,"payload":VALUE,"out":PATH};
//               "payload" defaults to {}, "out" is optional
//   OPTIONS     those of invoke (invoke_session.h) but --bytes and --out; the
//               request headers go with every step
//
// Steps run in order, each to its answer, one compact JSON line each:
// {"answer":VALUE} (the JSON as the command wrote it), {"bytes":N} for a raw
// body (written to "out" when given; a JSON answer is written there too), or
// {"rejected":TEXT} (also for a step that is not such an object). Then the
// background jobs are waited for as invoke does. Exit 0 once FILE was read as
// an array, 1 when it could not be, 2 for bad options.
#include <cstdio>

#include "invoke_session.h"
#include "verbs.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::dev {
namespace {

using project_model::JsonValue;

constexpr const char* kInvokeSeqUsage =
    "usage: zelvane-dev invoke-seq [--startup] [--no-state] [--header NAME:VALUE]... [--wait S] [--events PATH] "
    "FILE|-\n";

void print_line(std::string_view key, std::string_view json) {
  std::string line = "{\"";
  line += key;
  line += "\":";
  line += json;
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void print_rejected(std::string_view text) {
  std::string quoted;
  project_model::append_json_string(quoted, text);
  print_line("rejected", quoted);
}

void run_step(desktop::CommandRouter& router, const JsonValue& step,
              const std::map<std::string, std::string>& headers) {
  const auto* command = step.is_object() && step.contains("command") ? &step["command"] : nullptr;
  if (command == nullptr || !command->is_string()) {
    print_rejected("invalid step: expected an object with a \"command\" string");
    return;
  }
  const JsonValue payload = step.contains("payload") ? step["payload"] : JsonValue::object();
  std::optional<std::string> out;
  if (step.contains("out")) {
    if (!step["out"].is_string()) {
      print_rejected("invalid step: \"out\" must be a string");
      return;
    }
    out = step["out"].get<std::string>();
  }
  const auto answer = router.call(
      desktop::CommandMessage(command->get<std::string>(), desktop::JsonPayload::from_value(payload), headers));
  if (answer.kind == desktop::AnswerKind::rejected) {
    print_rejected(answer.text);
    return;
  }
  const bool bytes = answer.kind == desktop::AnswerKind::bytes;
  if (out) {
    const char* data = bytes ? reinterpret_cast<const char*>(answer.bytes.data()) : answer.text.data();
    if (!write_body(*out, data, bytes ? answer.bytes.size() : answer.text.size())) {
      print_rejected("cannot write " + *out);
      return;
    }
  }
  if (bytes) {
    print_line("bytes", std::to_string(answer.bytes.size()));
  } else {
    print_line("answer", answer.text);
  }
}

int invoke_seq(std::span<const std::string_view> args) {
  const auto parsed = parse_invoke_options(args);
  if (!parsed || parsed->operands.size() != 1 || parsed->bytes_file || parsed->out_file) {
    std::fputs(kInvokeSeqUsage, stderr);
    return 2;
  }
  const InvokeOptions& o = *parsed;
  std::string text, error;
  if (!read_input(o.operands[0], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  auto steps = project_model::parse_json_text(text);
  if (!steps || !steps->is_array()) {
    std::printf("invalid step list: %s\n", steps ? "expected a JSON array" : steps.error().c_str());
    return 1;
  }
  auto session = InvokeSession::open(o);
  if (!session) {
    std::printf("%s\n", session.error().c_str());
    return 1;
  }
  for (const JsonValue& step : *steps) run_step((*session)->router(), step, o.headers);
  (*session)->wait_for_background(o.wait_seconds);
  return 0;
}

const bool invoke_seq_registered = register_verb({"invoke-seq", "[OPTIONS] FILE|-", &invoke_seq});

}  // namespace
}  // namespace zelvane::dev
