// JSON text as it arrives from a file or the interface: must parse or be refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace {
constexpr std::size_t kLongestMessage = 320;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zelvane::project_model::parse_json_text(text);
  if (value) {
    // Copy and compare walk the whole tree: these are what deep nesting breaks.
    // A copy that compares unequal to its original is a fault of the comparison.
    const auto copy = *value;
    if (!zelvane::project_model::strict_equal(copy, *value)) __builtin_trap();
  } else if (value.error().size() > kLongestMessage) {
    // A refusal quotes at most a short prefix of the bad token, whatever the input's size.
    __builtin_trap();
  }
  return 0;
}
