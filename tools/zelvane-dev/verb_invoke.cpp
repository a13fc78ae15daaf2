// zelvane-dev invoke [OPTIONS] NAME [FILE]
// Routes one command through the application core as the window would.
//
//   FILE | -          the invoke payload (JSON); left out with --bytes; neither: {}
//   OPTIONS           as invoke_session.h lists them; --out FILE writes the
//                     answer's body to FILE and the line is "bytes N"
//
// The last line of standard output is the answer: JSON as the command wrote it
// (exit 0), {"byteLength":N} for raw bytes, or the rejection text (exit 1).
#include <cstdio>

#include "invoke_session.h"
#include "verbs.h"

namespace zelvane::dev {
namespace {

constexpr const char* kInvokeUsage =
    "usage: zelvane-dev invoke [--startup [--sidecars] [--pause-until PATH]...] [--no-state] [--bytes FILE] [--header NAME:VALUE]... [--out FILE] "
    "[--wait S] [--events PATH] [--resources DIR] [--cancel-audio-after MS] "
    "[--dialog-answer delete|cancel|close] [--fake-opener] [--hold-queue] [--cancel-after-frames N] NAME [FILE|-]\n";

int usage() {
  std::fputs(kInvokeUsage, stderr);
  return 2;
}

// Prints the answer's line (or writes --out); the exit code.
int print_answer(const desktop::CommandAnswer& answer, const InvokeOptions& o) {
  int code = 0;
  if (answer.kind == desktop::AnswerKind::rejected) {
    std::printf("%s\n", answer.text.c_str());
    code = 1;
  } else if (o.out_file) {
    const bool bytes = answer.kind == desktop::AnswerKind::bytes;
    const char* data = bytes ? reinterpret_cast<const char*>(answer.bytes.data()) : answer.text.data();
    const std::size_t size = bytes ? answer.bytes.size() : answer.text.size();
    if (!write_body(*o.out_file, data, size)) {
      std::printf("cannot write %s\n", o.out_file->c_str());
      code = 1;
    } else {
      std::printf("bytes %zu\n", size);
    }
  } else if (answer.kind == desktop::AnswerKind::bytes) {
    std::printf("{\"byteLength\":%zu}\n", answer.bytes.size());
  } else {
    std::printf("%s\n", answer.text.c_str());
  }
  std::fflush(stdout);
  return code;
}

int invoke(std::span<const std::string_view> args) {
  const auto parsed = parse_invoke_options(args);
  if (!parsed || parsed->operands.empty() || parsed->operands.size() > 2 ||
      (parsed->bytes_file && parsed->operands.size() == 2)) {
    return usage();
  }
  const InvokeOptions& o = *parsed;
  const std::string& name = o.operands[0];

  desktop::CommandPayload payload = desktop::JsonPayload();
  std::string text, error;
  if (o.bytes_file) {
    if (!read_input(*o.bytes_file, text, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    payload = desktop::RawBody{std::vector<std::uint8_t>(text.begin(), text.end())};
  } else if (o.operands.size() == 2) {
    if (!read_input(o.operands[1], text, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    // The payload stays text: each argument is read from it by the command itself.
    auto json = desktop::JsonPayload::from_text(std::move(text));
    if (!json) {
      std::printf("invalid invoke payload: %s\n", json.error().c_str());
      return 1;
    }
    payload = std::move(*json);
  }

  auto session = InvokeSession::open(o);
  if (!session) {
    std::printf("%s\n", session.error().c_str());
    return 1;
  }
  auto& router = (*session)->router();
  const auto answer = router.call(desktop::CommandMessage{name, std::move(payload), o.headers});
  if (o.sidecars) {
    // The servers' lines, the jobs' and the shutdown's all come before the answer.
    (*session)->wait_for_background(o.wait_seconds);
    (*session)->shut_down_sidecars();
  }
  const int code = print_answer(answer, o);
  if (!o.sidecars) (*session)->wait_for_background(o.wait_seconds);
  return code;
}

const bool invoke_registered = register_verb({"invoke", "[OPTIONS] NAME [FILE|-]", &invoke});

}  // namespace
}  // namespace zelvane::dev
