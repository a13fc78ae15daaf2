#include "zelvane/project_model/number_text.h"

#include <charconv>

#include "zelvane/project_model/messages.h"

namespace zelvane::project_model {

namespace {

void append_unicode_escape(std::string& out, std::uint32_t code) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, code, 16);
  out += "\\u{";
  out.append(buf, res.ptr);
  out.push_back('}');
}

}  // namespace

std::string quote_message_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Here continue moves on to the next byte, while break would only leave the switch and add
      // the raw byte as well.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_unicode_escape(out, c);
      continue;
    }
    // C1 controls U+0080..U+009F arrive as 0xC2 0x80..0x9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        append_unicode_escape(out, next);
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string found_integer(std::uint64_t value) {
  std::string out = "integer `";
  append_integer(out, value);
  out.push_back('`');
  return out;
}

std::string found_integer(std::int64_t value) {
  std::string out = "integer `";
  append_integer(out, value);
  out.push_back('`');
  return out;
}

std::string found_float(double value) {
  std::string out = "floating point `";
  append_float(out, value);
  out.push_back('`');
  return out;
}

// Cutting comes before quoting, so the limit counts raw bytes, no escape is split, and the dots
// land inside the quotes.
std::string found_string(std::string_view text) { return "string " + quote_message_string(cut_token(text)); }

}  // namespace zelvane::project_model
