// zelvane-dev catalogue [--typescript]
// Prints the table of routed commands itself, one compact JSON line per row
// in table order: {"name":N,"kind":"sync"|"async","state":BOOL,"args":[KEY...]}
// (the argument keys in reading order). Exit 0.
//
// --typescript prints the same table as the interface's module
// web/src/command-table.ts instead: one member per row of the interface
// CommandTable, {road, state, keys (a tuple in reading order), answer
// ("json" or "bytes")}. The interface keeps that file in git; the test
// web_command_table compares it with this output.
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

constexpr std::string_view kTypescriptHead =
    "// The core's routed commands, one member per row of its command table, in\n"
    "// the table's order: the road, whether the command takes the application\n"
    "// state, its argument keys in reading order and the kind of its answer.\n"
    "//\n"
    "// Written by `zelvane-dev catalogue --typescript`; do not edit. The test\n"
    "// web_command_table fails when this file and the table differ: write it\n"
    "// again with\n"
    "//   build/release/tools/zelvane-dev/zelvane-dev catalogue --typescript > web/src/command-table.ts\n"
    "\n"
    "export interface CommandTable {\n";

// Command names and keys are ASCII identifiers, so a JSON string is also a
// TypeScript string literal.
std::string typescript_member(const desktop::RoutedCommand& row) {
  std::string line = "  ";
  line += row.name;
  line += row.road == desktop::Road::sync ? ": { road: \"sync\"" : ": { road: \"async\"";
  line += row.takes_state ? "; state: true" : "; state: false";
  line += "; keys: [";
  for (std::size_t i = 0; i < row.arguments.size(); ++i) {
    if (i > 0) line += ", ";
    project_model::append_json_string(line, row.arguments[i]);
  }
  line += row.answer == desktop::AnswerKind::bytes ? "]; answer: \"bytes\" };\n" : "]; answer: \"json\" };\n";
  return line;
}

std::string typescript_module() {
  std::string out(kTypescriptHead);
  for (const auto& row : desktop::routed_commands()) out += typescript_member(row);
  out += "}\n";
  return out;
}

int catalogue(std::span<const std::string_view> args) {
  const bool typescript = args.size() == 1 && args[0] == "--typescript";
  if (!args.empty() && !typescript) {
    std::fputs("usage: zelvane-dev catalogue [--typescript]\n", stderr);
    return 2;
  }
  std::string out;
  if (typescript) {
    out = typescript_module();
  } else {
    for (const auto& row : desktop::routed_commands()) out += catalogue_line(row);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

const bool catalogue_registered = register_verb({"catalogue", "[--typescript]", &catalogue});

}  // namespace
}  // namespace zelvane::dev
