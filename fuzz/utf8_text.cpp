// Any bytes through the UTF-8 toolkit: the functions agree with each other,
// and the maximal-subpart replacement agrees with ICU's UTF-8 conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

#include "zelvane/base/utf8.h"

namespace base = zelvane::base;

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = base::is_valid_utf8(bytes);
  check(valid == !base::utf8_error(bytes).has_value());

  // Decoding step by step covers the text exactly when it is valid, and every
  // scalar writes back to its own bytes.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const base::Utf8Scalar scalar = base::decode_utf8(bytes, at);
    if (scalar.length == 0) break;
    std::string again;
    base::append_utf8(again, scalar.value);
    check(again == bytes.substr(at, scalar.length));
    at += scalar.length;
  }
  check(valid == (at == bytes.size()));

  for (const auto policy : {base::Utf8Replacement::each_byte, base::Utf8Replacement::maximal_subpart}) {
    const std::string lossy = base::lossy_utf8(bytes, policy);
    check(base::is_valid_utf8(lossy));
    check(!valid || lossy == bytes);
  }
  std::string by_icu;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
      .toUTF8String(by_icu);
  check(base::lossy_utf8(bytes, base::Utf8Replacement::maximal_subpart) == by_icu);

  // Trimming keeps a middle piece and is idempotent; splitting yields pieces
  // of the text that hold no white space at their ends.
  const std::string_view trimmed = base::trim_white_space(bytes);
  check(trimmed.empty() || (trimmed.data() >= bytes.data() && trimmed.data() + trimmed.size() <= bytes.data() + size));
  check(base::trim_white_space(trimmed) == trimmed);
  for (const std::string_view piece : base::split_white_space(bytes)) {
    check(!piece.empty());
    check(base::trim_white_space(piece) == piece);
  }
  return 0;
}
