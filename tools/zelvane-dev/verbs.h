#pragma once
// Verb registry of zelvane-dev. A verb file defines one function and registers it,
// under a name of its own (several verb files may share one unity batch):
//
//   static const bool read_project_registered = zelvane::dev::register_verb(
//       {"read-project", "FILE|-", &read_project});
//
// A verb returns the process exit code: 0 on success, 1 for a refusal it printed.

#include <span>
#include <string>
#include <string_view>

namespace zelvane::dev {

using VerbFn = int (*)(std::span<const std::string_view> args);

struct Verb {
  std::string_view name;
  std::string_view usage;  // arguments after the verb, for the help text
  VerbFn run;
};

bool register_verb(const Verb& verb);

// Reads FILE, or standard input for "-", whole. On failure returns false and
// sets `error` to a message naming the file.
bool read_input(std::string_view path, std::string& out, std::string& error);

}  // namespace zelvane::dev
