#include <cstdio>

#include "verbs.h"
#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::dev {
namespace {

// Reads one editor command and prints it written back as compact JSON text,
// or prints the reader's message and exits 1.
int read_command(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: zelvane-dev read-command FILE|-\n", stderr);
    return 2;
  }
  std::string text, error;
  if (!read_input(args[0], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  auto value = project_model::parse_json_text(text);
  if (!value) {
    std::printf("%s\n", value.error().c_str());
    return 1;
  }
  auto command = project_model::editor_command_from_value(*value);
  if (!command) {
    std::printf("%s\n", command.error().c_str());
    return 1;
  }
  std::printf("%s\n", project_model::editor_command_to_json_text(*command).c_str());
  return 0;
}

const bool read_command_registered = register_verb({"read-command", "FILE|-", &read_command});

}  // namespace
}  // namespace zelvane::dev
