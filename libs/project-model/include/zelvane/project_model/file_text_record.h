#pragma once
// Reading one record straight from a file's JSON text, where a member given
// twice is still visible. Syntax faults carry " at line L column C"; documents
// nested deeper than 127 levels (the root counting as the first) are refused.
// Pure; any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

inline constexpr std::size_t kMaxFileNesting = 127;

// The text as a buffered value (document order, repeated keys kept), or the
// syntax fault ending in " at line L column C".
[[nodiscard]] std::expected<BufferedValue, std::string> parse_file_text(std::string_view text);

// R through its registered codec unless C names another.
template <class R, class C = Codec<R>>
[[nodiscard]] std::expected<R, std::string> read_text_record(std::string_view text) {
  auto value = parse_file_text(text);
  if (!value) return std::unexpected(std::move(value).error());
  ReadContext ctx;
  ctx.buffered = true;
  ctx.take_over = true;
  R out{};
  if (!C::read(out, BufferedView(*value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

}  // namespace zelvane::project_model
