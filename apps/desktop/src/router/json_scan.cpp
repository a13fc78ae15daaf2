/*
 * Walks JSON text once with a recursive-descent scanner and notes where each top-level member or
 * element lies. top() starts the walk and passes a member list to object() or array(); nested
 * values go through value(), which passes null, so they are checked but not recorded. The methods
 * share the cursor p_, and a false from one of them ends the whole scan.
 */
#include "json_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_lexing.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

using project_model::lexing::is_blank;
using project_model::lexing::is_digit;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // An empty or blank text is refused, and so is anything but blanks after the first value, such
  // as the 2 in "1 2". A scalar leaves kind at its default and members empty.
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

  // depth counts the containers already open, so in [1,[2]] the outer array is at depth 1 and the
  // inner one at 2. The limit is checked on entry to a container, which also bounds the recursion.
  bool value(std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1, nullptr);
      case '[': return array(depth + 1, nullptr);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Members of the top level are recorded when `members` is given.
  bool object(std::size_t depth, std::vector<ScannedMember>* members) {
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
      if (p_ == end_ || *p_ != '"') return false;
      key.clear();
      if (!string(members != nullptr ? &key : nullptr)) return false;
      blanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      blanks();
      // Taken after the blanks, and record() runs before the next ones are skipped, so an extent
      // covers the value alone. In {"a":1,"b":[2]} the value of b has offset 11 and size 3.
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

  // A repeated key keeps its first place in the list but gets the extent of the latest value:
  // {"a":1,"a":22} gives one member with offset 11 and size 2.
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

  // One UTF-8 sequence starting at a byte >= 0x80.
  bool utf8(std::string* out) {
    // A length of 0 marks an invalid or cut-off sequence.
    const std::size_t n = base::utf8_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
    if (n == 0) return false;
    if (out != nullptr) out->append(p_, n);
    p_ += n;
    return true;
  }

  // A string; its unescaped bytes go to `out` when given.
  bool string(std::string* out) {
    ++p_;  // '"'
    while (true) {
      const char* run = p_;
      p_ = project_model::lexing::plain_string_run(p_, end_, true);
      // Plain bytes are copied a run at a time; the loop then handles the one byte that stopped
      // the run: a quote, a control character, a non-ASCII byte or a backslash.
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
      if (e == 'u') {
        std::uint32_t cp = 0;
        if (!project_model::lexing::unicode_escape(p_, end_, cp)) return false;
        if (out != nullptr) base::append_utf8(*out, cp);
        continue;
      }
      const char plain = project_model::lexing::simple_escape(e);
      if (plain == 0) return false;
      if (out != nullptr) out->push_back(plain);
    }
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and a float value
  // that stays finite.
  bool number() {
    const char* start = p_;
    project_model::lexing::NumberShape shape;
    if (!project_model::lexing::number_shape(p_, end_, shape)) return false;
    // Without an exponent only a very long integer part can leave a double's range.
    if (shape.exponent || static_cast<std::size_t>(shape.integer_end - start) > 300) {
      // An integer part of up to 300 characters stays below 1e300, within the limit of about
      // 1.8e308. With an exponent the value must be computed: 1e400 is refused, and so is 1e-400,
      // which from_chars also reports as out of range.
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
