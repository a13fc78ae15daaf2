// A byte-array argument's text: the SAX reader gives exactly the octets that
// parsing the text and reading each element as 0-255 gives, and refuses what
// that refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "zelvane/desktop/router/byte_array_arg.h"
#include "zelvane/project_model/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sax = zelvane::desktop::read_byte_array_text(text);
  const auto tree = zelvane::project_model::parse_json_text(text);
  std::vector<std::uint8_t> want;
  bool ok = tree.has_value() && tree->is_array();
  if (ok) {
    for (const auto& v : *tree) {
      if (!v.is_number_integer() ||
          (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255
                                  : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255))) {
        ok = false;
        break;
      }
      want.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
    }
  }
  if (sax.has_value() != ok) std::abort();
  if (ok && *sax != want) std::abort();
  return 0;
}
