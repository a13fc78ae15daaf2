// read-project FILE|-: reads a project document and prints it written back as
// compact JSON text (keys in byte order), or prints the reader's message and
// exits 1.
#include <cstdio>

#include "verbs.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::dev {
namespace {

int read_project(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: zelvane-dev read-project FILE|-\n", stderr);
    return 2;
  }
  std::string text, error;
  if (!read_input(args[0], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  auto project = project_model::project_from_json_text(text);
  if (!project) {
    std::printf("%s\n", project.error().c_str());
    return 1;
  }
  const std::string out = project_model::project_to_json_text(*project);
  std::printf("%s\n", out.c_str());
  return 0;
}

const bool read_project_registered = register_verb({"read-project", "FILE|-", &read_project});

}  // namespace
}  // namespace zelvane::dev
