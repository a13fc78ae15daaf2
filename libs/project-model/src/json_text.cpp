/*
 * Turns JsonValue trees into compact JSON text, names a value for use in error messages, and lays
 * out compact text with line breaks. append_json_text walks the tree recursively and sends both
 * string values and object keys through append_json_string, so keys get the same escaping. These
 * append functions add to the caller's buffer and leave what it already holds. indent_json_text
 * needs no tree: it works byte by byte on finished text.
 */
#include "zelvane/project_model/json_text.h"

#include <cmath>

#include "zelvane/project_model/json_lexing.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs that need no escape go in whole: most strings are one such run.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    const char* run_end = lexing::plain_string_run(p, end, false);
    out.append(p, run_end);
    // This test has to come before the dereference below, because at the end there is no byte left
    // to read.
    if (run_end == end) break;
    const auto c = static_cast<unsigned char>(*run_end);
    p = run_end + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.push_back('"');
}

void append_json_text(std::string& out, const JsonValue& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded: out += "null"; return;
    case T::boolean: out += value.get<bool>() ? "true" : "false"; return;
    // Each integer kind is read at its own type, so 18446744073709551615 is written as it is and
    // does not turn into -1.
    case T::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case T::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case T::number_float: append_json_float(out, value.get<double>()); return;
    case T::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    // JSON has no binary form, so the bytes are dropped and null stands in their place.
    case T::binary: out += "null"; return;
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_ref<const JsonValue::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_text(out, item);
      }
      out.push_back(']');
      return;
    }
    case T::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const JsonValue::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_json_text(out, item);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string write_json_text(const JsonValue& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

std::string describe_found(const JsonValue& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded: return std::string(kFoundNull);
    case T::boolean: return found_bool(value.get<bool>());
    case T::number_unsigned: return found_integer(value.get<std::uint64_t>());
    case T::number_integer: return found_integer(value.get<std::int64_t>());
    case T::number_float: return found_float(value.get<double>());
    case T::string: return found_string(value.get_ref<const std::string&>());
    case T::array:
    case T::binary: return std::string(kFoundSequence);
    case T::object: return std::string(kFoundMap);
  }
  // The cases above return for every kind the library defines; this covers a type value outside
  // them.
  return std::string(kFoundNull);
}

std::string indent_json_text(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  auto newline = [&] {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out.push_back(c);
      // A backslash shields exactly one byte. In "a\"b" the inner quote does not close the string,
      // and in "a\\" the second backslash clears the flag, so the last quote does close it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        out.push_back(c);
        // An empty pair stays on one line as {} or []. Taking the closer here with ++i keeps it
        // from reaching the case below, which would lower a depth that was never raised.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        // Depth drops before the line break so that the closer lines up with the line of its
        // opener: [1] becomes "[", then "  1", then "]".
        --depth;
        newline();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline();
        break;
      case ':': out += ": "; break;
      default: out.push_back(c);
    }
  }
  return out;
}


}  // namespace zelvane::project_model
