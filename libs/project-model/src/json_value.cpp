/*
 * Parses JSON text into JsonValue trees, rewords the parser's errors, and compares trees or evens
 * out their integer kinds. parse_json_text runs its steps in a fixed order: the nesting scan, the
 * parse itself, then the search for a NUL byte behind the value. Its failures come back as text in
 * std::expected, and the parser's own wording passes through parse_error_text, which shortens the
 * quoted token. strict_equal and normalize_integer_kinds then recurse over the finished trees.
 */
#include "zelvane/project_model/json_value.h"

#include <fmt/format.h>

#include "zelvane/base/check.h"
#include "zelvane/base/subnormal_mode.h"
#include "zelvane/project_model/messages.h"

namespace zelvane::project_model {

namespace {

// Deepest bracket nesting of the text, strings skipped. A linear pre-scan is far
// cheaper than a parser callback on every token; malformed text is left for the
// parser to report.
std::size_t max_nesting(std::string_view text) {
  // For [{"a":"]"}] the result is 2, as the bracket inside the string does not count.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped byte, so an escaped quote does not end the string. After a
        // backslash at the very end, the loop condition stops the scan.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        // Stops at the first level over the limit. The result is then the limit plus one, not the
        // true depth, which is all the caller's comparison needs.
        if (deepest > kMaxJsonDepth) return deepest;
        break;
      case ']':
      case '}':
        // The guard keeps a stray closer from wrapping the unsigned counter below zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

// Takes every parse event and builds nothing: only the message of a failure is kept.
class ParseErrorOnly : public nlohmann::json_sax<JsonValue> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The text is copied because the exception is only lent for the length of this call. Returning
    // false then tells the parser to stop.
    message = e.what();
    return false;
  }

  // Stays empty when the probe parses without error, which nul_after_value_message treats as a
  // broken assumption.
  std::string message;
};

}  // namespace

// Expects text the parser has already accepted. The parser takes a NUL between tokens as the end
// of input, so it can succeed with bytes left over, while a raw NUL inside a string makes it fail.
// The first NUL found here therefore comes after a complete value.
std::optional<std::string> nul_after_value_message(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  // The parser's words for a byte that cannot follow the value, at the NUL's
  // place: those it gives for U+0001 there, which it reads as a byte.
  std::string probe(text.substr(0, nul));
  probe.push_back('\x01');
  ParseErrorOnly sax;
  (void)JsonValue::sax_parse(probe, &sax);
  std::string message = std::move(sax.message);
  // The probe byte is the last one in the text, so its marker is the last in the message. Both
  // markers are 8 characters long, so only the digit changes.
  if (const auto at = message.rfind("<U+0001>"); at != std::string::npos) message.replace(at, 8, "<U+0000>");
  ZELVANE_CHECK(!message.empty());  // no text takes U+0001 where a value has ended
  return parse_error_text(message);
}

std::string parse_error_text(std::string_view what) {
  constexpr std::string_view kLastRead = "; last read: '";
  const auto at = what.find(kLastRead);
  if (at == std::string_view::npos) return std::string(what);
  const std::size_t start = at + kLastRead.size();
  // The token ends at the quote before "; expected ...", or at the message's last byte.
  std::size_t end = what.rfind("'; expected ");
  // A match in front of the token is not its end. The closing quote must then be the message's
  // last byte, or the message is returned unchanged.
  if (end == std::string_view::npos || end < start) {
    if (!what.ends_with('\'')) return std::string(what);
    end = what.size() - 1;
  }
  // A message that stops right after the opening quote passes the test above with that same quote,
  // which puts end one before start. Without this check the length below would wrap.
  if (end < start) return std::string(what);
  std::string out(what.substr(0, start));
  out += cut_token(what.substr(start, end - start));
  out += what.substr(end);
  return out;
}

std::string located_parse_message(std::string_view message) {
  constexpr std::string_view kAt = "parse error at line ";
  const auto at = message.find(kAt);
  if (at == std::string_view::npos) return std::string(message);
  const auto comma = message.find(", column ", at);
  const auto colon = message.find(": ", at);
  if (comma == std::string_view::npos || colon == std::string_view::npos || colon < comma) {
    return std::string(message);
  }
  const std::string_view line = message.substr(at + kAt.size(), comma - at - kAt.size());
  // The 9 is the length of ", column ", and the 2 in the next line skips ": ".
  const std::string_view column = message.substr(comma + 9, colon - comma - 9);
  return fmt::format("{} at line {} column {}", message.substr(colon + 2), line, column);
}

std::expected<JsonValue, std::string> parse_json_text(std::string_view text) {
  // Checked before parsing, so text over the limit never becomes a tree and recursive walks over
  // parsed values have a bounded depth.
  if (max_nesting(text) > kMaxJsonDepth) {
    return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
  }
  try {
    auto value = JsonValue::parse(text.begin(), text.end());
    // Runs only after a successful parse, as nul_after_value_message requires.
    if (auto nul = nul_after_value_message(text)) return std::unexpected(std::move(*nul));
    return value;
  } catch (const JsonValue::exception& e) {
    return std::unexpected(parse_error_text(e.what()));
  }
}

bool strict_equal(const JsonValue& a, const JsonValue& b) noexcept {
  // Kinds must match first, so an unsigned 1, a signed 1 and 1.0 all differ here, although the
  // library's own == compares numbers across kinds. It also makes the get_ref calls below valid,
  // which matters in a noexcept function.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::value_t::array: {
      const auto& x = a.get_ref<const JsonValue::array_t&>();
      const auto& y = b.get_ref<const JsonValue::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!strict_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case JsonValue::value_t::object: {
      const auto& x = a.get_ref<const JsonValue::object_t&>();
      const auto& y = b.get_ref<const JsonValue::object_t&>();
      if (x.size() != y.size()) return false;
      // Entries are compared position by position. The sizes are already equal, so j needs no end
      // test of its own.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !strict_equal(i->second, j->second)) return false;
      }
      return true;
    }
    case JsonValue::value_t::number_float: {
      // Value equality (0.0 == -0.0; NaN never appears in a parsed document),
      // told by the bits: under a flush-to-zero mode 5e-324 == 0.0 holds.
      const std::uint64_t x = base::float_bits(a.get<double>());
      const std::uint64_t y = base::float_bits(b.get<double>());
      // The shift drops the sign bits, so the second test holds only when both values are zeros:
      // 0.0 and -0.0 combine to a lone top bit, which shifts out to 0.
      return x == y || ((x | y) << 1) == 0;
    }
    default: return a == b;
  }
}

// Gives non-negative numbers the unsigned kind, as the parser does for digits without a minus
// sign. Otherwise a 5 built from an int64 would differ from a parsed 5 in strict_equal.
JsonValue json_integer(std::int64_t n) { return n >= 0 ? JsonValue(static_cast<std::uint64_t>(n)) : JsonValue(n); }

// Changes the tree in place; only signed integers that are not negative get a new kind.
void normalize_integer_kinds(JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::number_integer: value = json_integer(value.get<std::int64_t>()); return;
    case JsonValue::value_t::array:
      for (auto& item : value.get_ref<JsonValue::array_t&>()) normalize_integer_kinds(item);
      return;
    case JsonValue::value_t::object:
      for (auto& [key, item] : value.get_ref<JsonValue::object_t&>()) normalize_integer_kinds(item);
      return;
    default: return;
  }
}

}  // namespace zelvane::project_model
