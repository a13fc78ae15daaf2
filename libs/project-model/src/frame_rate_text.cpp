// A FrameRate read straight from JSON text, where repeated keys are visible
// and every message carries the text position where reading stopped.
#include "zelvane/project_model/project_codec.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {

namespace {

// A cursor over the text: pos_ only moves forward, and an error position is worked out from it
// only when a message is needed. It finds where a value ends by itself and leaves judging the
// value's text to parse_json_text.
class TextReader {
 public:
  TextReader(std::string_view text, std::size_t first_line, std::size_t first_column)
      : text_(text), first_line_(first_line), first_column_(first_column) {}

  void skip_ws() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // The end reads as a NUL, which matches no JSON punctuation, so callers can compare without
  // testing for the end first. A real NUL byte looks the same; at_end() tells them apart.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // There is no bounds check: call it only when a character is known to be at pos_.
  void advance() { ++pos_; }

  // The message with " at line L column C" (C counts the characters read on the line).
  std::string located(std::string message) const {
    std::size_t line = first_line_, line_start = 0;
    for (std::size_t i = 0; i < pos_; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column = pos_ - line_start;
    // The starting column shifts only the first line, as later lines begin inside this text.
    if (line == first_line_) column += first_column_ - 1;
    message += " at line ";
    append_integer(message, static_cast<std::uint64_t>(line));
    message += " column ";
    append_integer(message, static_cast<std::uint64_t>(column));
    return message;
  }

  // Scans one JSON value and parses its text; false with `error` set.
  bool value(JsonValue& out, std::string& error) {
    skip_ws();
    const std::size_t start = pos_;
    if (!skip_value(0, error)) return false;
    auto parsed = parse_json_text(text_.substr(start, pos_ - start));
    // By now pos_ is past the whole value, so a refusal is located at the value's end and not at
    // the bad character.
    if (!parsed) {
      error = located(parsed.error());
      return false;
    }
    out = std::move(*parsed);
    return true;
  }

 private:
  bool syntax(std::string& error, std::string_view what) {
    error = located(std::string(what));
    return false;
  }

  bool skip_string(std::string& error) {
    advance();  // opening quote
    while (!at_end()) {
      const char c = peek();
      advance();
      // The character after a backslash is stepped over unread, so an escaped quote does not end
      // the string. Whether the escape is valid is left to parse_json_text.
      if (c == '\\') {
        if (at_end()) break;
        advance();
      } else if (c == '"') {
        return true;
      }
    }
    return syntax(error, "EOF while parsing a string");
  }

  // Finds the end of a value by recursive descent, checking brackets, commas and colons but not
  // the spelling of scalars. The depth limit bounds the recursion on deeply nested input.
  bool skip_value(int depth, std::string& error) {
    if (depth > static_cast<int>(kMaxJsonDepth)) return syntax(error, "recursion limit exceeded");
    skip_ws();
    if (at_end()) return syntax(error, "EOF while parsing a value");
    const char c = peek();
    if (c == '"') return skip_string(error);
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      advance();
      skip_ws();
      if (peek() == close) {
        advance();
        return true;
      }
      while (true) {
        if (c == '{') {
          skip_ws();
          if (peek() != '"') return syntax(error, "key must be a string");
          if (!skip_string(error)) return false;
          skip_ws();
          if (peek() != ':') return syntax(error, "expected `:`");
          advance();
        }
        if (!skip_value(depth + 1, error)) return false;
        skip_ws();
        if (peek() == ',') {
          advance();
          // The next round must find another item: "[1,]" ends in "expected value" and an object's
          // trailing comma in "key must be a string".
          continue;
        }
        if (peek() == close) {
          advance();
          return true;
        }
        return syntax(error, c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
    // A scalar is whatever runs up to a comma, closing bracket or blank. A run such as "12x" is
    // passed over whole here and judged when value() parses it.
    const std::size_t start = pos_;
    while (!at_end()) {
      const char d = peek();
      if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
      advance();
    }
    if (pos_ == start) return syntax(error, "expected value");
    return true;
  }

  std::string_view text_;
  std::size_t first_line_;
  std::size_t first_column_;
  std::size_t pos_ = 0;
};

// Called after the reader has consumed the value, so a codec error carries the position just
// behind it.
bool read_member(std::uint32_t& out, const JsonValue& value, TextReader& reader, std::string& error) {
  ReadContext ctx;
  if (Codec<std::uint32_t>::read(out, JsonView(value), ctx)) return true;
  error = reader.located(ctx.error);
  return false;
}

}  // namespace

// Accepts an object with both members or an array of exactly two, numerator first. Each failure
// returns at once, so the first problem in reading order is the one reported.
ReadResult<FrameRate> frame_rate_from_json(std::string_view text, std::size_t first_line, std::size_t first_column) {
  TextReader reader(text, first_line, first_column);
  std::string error;
  FrameRate out;
  reader.skip_ws();
  const char c = reader.peek();
  auto fail = [&](std::string message) -> ReadResult<FrameRate> { return std::unexpected(std::move(message)); };

  if (c == '{') {
    reader.advance();
    bool seen[2] = {false, false};
    reader.skip_ws();
    if (reader.peek() == '}') {
      reader.advance();
    } else {
      while (true) {
        reader.skip_ws();
        if (reader.peek() != '"') return fail(reader.located("key must be a string"));
        JsonValue key;
        if (!reader.value(key, error)) return fail(error);
        // The quote seen above ensures that the parsed key is a string. Its escapes are already
        // decoded, so a member name spelled with escapes still matches.
        const std::string& k = key.get_ref<const std::string&>();
        const int member = k == "numerator" ? 0 : k == "denominator" ? 1 : -1;
        // A repeat is refused before its value is read. Unknown keys have member -1: their values
        // must parse but are then ignored, and they may repeat.
        if (member >= 0 && seen[member]) return fail(reader.located(duplicate_field_message(k)));
        reader.skip_ws();
        if (reader.peek() != ':') return fail(reader.located("expected `:`"));
        reader.advance();
        JsonValue item;
        if (!reader.value(item, error)) return fail(error);
        if (member >= 0) {
          seen[member] = true;
          if (!read_member(member == 0 ? out.numerator : out.denominator, item, reader, error)) return fail(error);
        }
        reader.skip_ws();
        if (reader.peek() == ',') {
          reader.advance();
          continue;
        }
        if (reader.peek() == '}') {
          reader.advance();
          break;
        }
        return fail(reader.located(reader.at_end() ? "EOF while parsing an object" : "expected `,` or `}`"));
      }
    }
    // Missing members can be told only after the closing brace; when both are absent, the
    // numerator is named.
    if (!seen[0]) return fail(reader.located(missing_field_message("numerator")));
    if (!seen[1]) return fail(reader.located(missing_field_message("denominator")));
  } else if (c == '[') {
    reader.advance();
    std::uint32_t* members[2] = {&out.numerator, &out.denominator};
    for (std::size_t i = 0; i < 2; ++i) {
      reader.skip_ws();
      if (reader.peek() == ']') {
        reader.advance();
        // The index equals the number of elements read: "[]" reports length 0 and "[24]" length 1.
        return fail(reader.located(invalid_length_message(i, "struct FrameRate with 2 elements")));
      }
      if (i > 0) {
        if (reader.peek() != ',') return fail(reader.located("expected `,` or `]`"));
        reader.advance();
      }
      JsonValue item;
      if (!reader.value(item, error)) return fail(error);
      if (!read_member(*members[i], item, reader, error)) return fail(error);
    }
    reader.skip_ws();
    if (reader.peek() != ']') return fail(reader.located("trailing characters"));
    reader.advance();
  } else {
    // Reading the value first lets a syntax error, or empty text, be reported ahead of the type
    // mismatch.
    JsonValue item;
    if (!reader.value(item, error)) return fail(error);
    return fail(reader.located(invalid_type_message(describe_found(item), "struct FrameRate")));
  }
  reader.skip_ws();
  if (!reader.at_end()) return fail(reader.located("trailing characters"));
  return out;
}

}  // namespace zelvane::project_model
