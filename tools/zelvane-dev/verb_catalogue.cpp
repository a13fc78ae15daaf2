// zelvane-dev catalogue
// Prints the table of routed commands itself, one compact JSON line per row
// in table order: {"name":N,"kind":"sync"|"async","state":BOOL,"args":[KEY...]}
// (the argument keys in reading order). Exit 0.
#include <cstdio>
#include <string>

#include "verbs.h"
#include "zelvane/desktop/router/command_table.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::dev {
namespace {

std::string catalogue_line(const desktop::RoutedCommand& row) {
  std::string line = "{\"name\":";
  project_model::append_json_string(line, row.name);
  line += row.road == desktop::Road::sync ? R"(,"kind":"sync")" : R"(,"kind":"async")";
  line += row.takes_state ? R"(,"state":true)" : R"(,"state":false)";
  line += R"(,"args":[)";
  for (std::size_t i = 0; i < row.arguments.size(); ++i) {
    if (i > 0) line += ',';
    project_model::append_json_string(line, row.arguments[i]);
  }
  line += "]}\n";
  return line;
}

int catalogue(std::span<const std::string_view> args) {
  if (!args.empty()) {
    std::fputs("usage: zelvane-dev catalogue\n", stderr);
    return 2;
  }
  for (const auto& row : desktop::routed_commands()) {
    const std::string line = catalogue_line(row);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

const bool catalogue_registered = register_verb({"catalogue", "", &catalogue});

}  // namespace
}  // namespace zelvane::dev
