/*
 * Finds where JSON values lie in a reply's text and adds a line and column to read errors.
 * t_reply_error_placed keeps an error from getting two positions: place_failure() sets it, and
 * fail_placed() clears it for its new message.
 */
#include "zelvane/net/reply_reading.h"

#include <algorithm>

#include "zelvane/base/number_text.h"

namespace zelvane::net::detail {

std::size_t value_begin(const project_model::JsonTape& tape, project_model::JsonTape::Index node) {
  // The pointer difference is an offset only because raw_text() points into text().
  return static_cast<std::size_t>(tape.raw_text(node).data() - tape.text().data());
}

std::size_t value_end(const project_model::JsonTape& tape, project_model::JsonTape::Index node) {
  return value_begin(tape, node) + tape.raw_text(node).size();
}

bool fail_placed(project_model::ReadContext& ctx, std::string message, std::string_view text, std::size_t end) {
  ctx.error = std::move(message);
  t_reply_error_placed = false;
  place_failure(ctx, text, end);
  return false;
}

void place_failure(project_model::ReadContext& ctx, std::string_view text, std::size_t end) {
  if (t_reply_error_placed) return;
  t_reply_error_placed = true;
  end = std::min(end, text.size());
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  ctx.error += " at line ";
  base::append_integer(ctx.error, line);
  ctx.error += " column ";
  base::append_integer(ctx.error, static_cast<std::uint64_t>(end - line_start));
}

}  // namespace zelvane::net::detail
