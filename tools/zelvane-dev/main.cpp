// zelvane-dev: drives the engine from the command line for developers and scripts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "verbs.h"

namespace zelvane::dev {
namespace {

// A function-local static is built on first use, so verbs can register during static
// initialisation of other source files, whatever order those run in.
std::vector<Verb>& registry() {
  static std::vector<Verb> verbs;
  return verbs;
}

}  // namespace

bool register_verb(const Verb& verb) {
  registry().push_back(verb);
  return true;
}

}  // namespace zelvane::dev

int main(int argc, char** argv) {
  using zelvane::dev::registry;
  auto& verbs = registry();
  // Registration order across source files is not fixed; sorting by name keeps the usage list
  // stable.
  std::sort(verbs.begin(), verbs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (argc >= 2) {
    const std::string_view name = argv[1];
    for (const auto& v : verbs) {
      if (v.name == name) {
        // With no arguments after the verb, both pointers are equal and args is empty.
        std::vector<std::string_view> args(argv + 2, argv + argc);
        return v.run(args);
      }
    }
  }
  std::fputs("usage:\n", stderr);
  for (const auto& v : verbs) {
    std::fprintf(stderr, "  zelvane-dev %.*s %.*s\n", static_cast<int>(v.name.size()), v.name.data(),
                 static_cast<int>(v.usage.size()), v.usage.data());
  }
  return 2;
}
