#include "zelvane/project_model/text_record.h"

#include <fmt/format.h>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

// Line and column (1-based) of byte `pos`.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t pos) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// The first byte at which nesting passes the limit, or npos.
std::size_t too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxFileNesting) return i;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::expected<BufferedValue, std::string> parse_file_text(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the files are written without one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("expected value at line 1 column 1"));
  if (const auto deep = too_deep_at(text); deep != std::string_view::npos) {
    const auto [line, column] = position_of(text, deep + 1);
    return std::unexpected(fmt::format("recursion limit exceeded at line {} column {}", line, column));
  }
  auto value = BufferedValue::parse_text(text);
  if (!value) return std::unexpected(located_parse_message(value.error()));
  return value;
}

}  // namespace zelvane::project_model
