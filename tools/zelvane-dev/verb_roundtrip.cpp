// roundtrip FILE|-: reads a project, writes it back, reads the written value
// again and prints "equal" (exit 0) when the two readings are equal under the
// kind-strict equality of the records, else "different" (exit 1). A document
// that does not read prints the reader's message (exit 1).
#include <cstdio>

#include "verbs.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::dev {
namespace {

int roundtrip(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: zelvane-dev roundtrip FILE|-\n", stderr);
    return 2;
  }
  std::string text, error;
  if (!read_input(args[0], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  auto first = project_model::project_from_json_text(text);
  if (!first) {
    std::printf("%s\n", first.error().c_str());
    return 1;
  }
  const project_model::JsonValue written = project_model::project_to_value(*first);
  auto second = project_model::project_from_value_ref(written);
  if (!second) {
    std::printf("written project does not read back: %s\n", second.error().c_str());
    return 1;
  }
  const bool same_value = project_model::strict_equal(written, project_model::project_to_value(*second));
  if (*first == *second && same_value) {
    std::puts("equal");
    return 0;
  }
  std::puts("different");
  return 1;
}

const bool roundtrip_registered = register_verb({"roundtrip", "FILE|-", &roundtrip});

}  // namespace
}  // namespace zelvane::dev
