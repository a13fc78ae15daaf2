/*
 * Checks that a text is exactly one valid JSON value and, if that value is an object or array,
 * reports where each direct child lies as a byte offset and size. Scanner does this in one forward
 * pass: top() enters the outermost container with a list to fill, while value() sends nested
 * containers through object() and array() without one. All methods share the cursor p_ and leave
 * it just past what they accepted. A false return gives up the whole scan, so the cursor's place
 * no longer matters then.
 */
#include "json_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit; 'c' gives 'c' - 'a' + 10 = 12.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which string() ensures. Example:
// 0xE9 takes the two-byte branch, 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Scanner {
 public:
  // Keeps pointers into the text and no copy, so the text must outlive the Scanner.
  explicit Scanner(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Gives nullopt for empty or blank text, for a syntax error, and for anything but blanks after
  // the value. A scalar succeeds with the default kind and no members.
  std::optional<ScannedText> top() {
    ScannedText out;
    blanks();
    if (p_ == end_) return std::nullopt;
    if (*p_ == '{') {
      out.kind = ScannedKind::object;
      if (!object(1, &out.members)) return std::nullopt;
    } else if (*p_ == '[') {
      out.kind = ScannedKind::array;
      if (!array(1, &out.members)) return std::nullopt;
    } else if (!value(0)) {
      return std::nullopt;
    }
    blanks();
    if (p_ != end_) return std::nullopt;
    return out;
  }

 private:
  void blanks() {
    while (p_ != end_ && is_blank(*p_)) ++p_;
  }

  // `depth` counts the containers already open around this value, so a nested one is entered at
  // depth + 1.
  bool value(std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1, nullptr);
      case '[': return array(depth + 1, nullptr);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Any other character lands here, a stray ']' or letter included, and number() refuses it.
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    // The length test must come first, or the comparison could read past end_. In "truex" the word
    // matches and the x is left over, which the caller then refuses.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Members of the top level are recorded when `members` is given.
  bool object(std::size_t depth, std::vector<ScannedMember>* members) {
    // Bounds the recursion through value(), object() and array(), so deep nesting fails instead of
    // using up the stack.
    if (depth > project_model::kMaxJsonDepth) return false;
    ++p_;  // '{'
    blanks();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string key;
    std::unordered_map<std::string, std::size_t> index;  // top level only: key -> member
    while (true) {
      // Reached after each comma as well, so {"a":1,} fails here on the '}'.
      if (p_ == end_ || *p_ != '"') return false;
      key.clear();
      if (!string(members != nullptr ? &key : nullptr)) return false;
      blanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      blanks();
      // Taken after the blanks before the value, and recorded before those behind it are skipped,
      // so the range covers the value alone.
      const char* start = p_;
      if (!value(depth)) return false;
      if (members != nullptr) record(*members, index, key, start);
      blanks();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      blanks();
    }
  }

  void record(std::vector<ScannedMember>& members, std::unordered_map<std::string, std::size_t>& index,
              const std::string& key, const char* start) {
    const auto offset = static_cast<std::size_t>(start - begin_);
    const auto size = static_cast<std::size_t>(p_ - start);
    const auto [it, added] = index.try_emplace(key, members.size());
    if (added) {
      members.push_back({key, offset, size});
    } else {
      members[it->second].offset = offset;
      members[it->second].size = size;
    }
  }

  // Elements are recorded in text order with an empty key. A trailing comma fails because value()
  // then meets the ']'.
  bool array(std::size_t depth, std::vector<ScannedMember>* elements) {
    if (depth > project_model::kMaxJsonDepth) return false;
    ++p_;  // '['
    blanks();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      const char* start = p_;
      if (!value(depth)) return false;
      if (elements != nullptr) {
        elements->push_back({{}, static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start)});
      }
      blanks();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      blanks();
    }
  }

  // Moves the cursor only on success.
  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) return false;
      out = (out << 4) | static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  // One UTF-8 sequence starting at a byte >= 0x80, by RFC 3629 (no overlong
  // forms, no surrogates, nothing above U+10FFFF).
  bool utf8(std::string* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto left = static_cast<std::size_t>(end_ - p_);
    const unsigned char b0 = s[0];
    std::size_t n = 0;
    // These bounds apply to the second byte only; later bytes may use all of 80 to BF. E0 and F0
    // raise the lower bound against overlong forms, ED lowers the upper one to exclude surrogates,
    // and F4 does so to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must precede the read of s[1], since the text may end in the middle of a sequence.
    if (left < n) return false;
    if (s[1] < lo || s[1] > hi) return false;
    for (std::size_t i = 2; i < n; ++i) {
      if (s[i] < 0x80 || s[i] > 0xBF) return false;
    }
    if (out != nullptr) out->append(p_, n);
    p_ += n;
    return true;
  }

  // A string; its unescaped bytes go to `out` when given.
  bool string(std::string* out) {
    ++p_;  // '"'
    while (true) {
      // A stretch of plain ASCII is copied with one append; the loop stops at whatever needs a
      // decision.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (out != nullptr) out->append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++p_;  // '\\'
      if (p_ == end_) return false;
      const char e = *p_++;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A low surrogate cannot come first, and a high one must be followed at once by an
          // escaped low one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out != nullptr) append_utf8(*out, cp);
          continue;
        }
        default: return false;
      }
      if (out != nullptr) out->push_back(plain);
    }
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and a float value
  // that stays finite.
  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    // A leading zero ends the integer part, so in 01 the 1 is left over and refused by the caller.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    // Includes a minus sign, which only makes the range check below start one digit sooner.
    const std::size_t integer_digits = static_cast<std::size_t>(p_ - start);
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    bool exponent = false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    // Without an exponent only a very long integer part can leave a double's range.
    if (exponent || integer_digits > 300) {
      // 1e400 fits the grammar but not a double, so it is refused here. Integer parts of up to 300
      // characters stay below the limit of about 1.8e308 and skip this conversion.
      double v = 0;
      const auto [ptr, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || ptr != p_ || !std::isfinite(v)) return false;
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<ScannedText> scan_json_text(std::string_view text) { return Scanner(text).top(); }

}  // namespace zelvane::desktop
