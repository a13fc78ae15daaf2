/*
 * Indexes JSON text as one flat array of nodes in document order, then reads values back or writes
 * them in canonical form from it. A single pass by the builder checks the text and fills the
 * array; if it refuses, the full parser runs over the same text to word the error. Nodes hold
 * 32-bit offsets into the text, or into a side buffer for strings with escapes, so nodes and text
 * must match. Objects whose keys are out of order or repeated get a separate key list. Rebasing
 * writes the canonical text and moves the offsets onto it.
 */
#include "zelvane/project_model/json_tape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "zelvane/base/check.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_lexing.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {

using lexing::is_blank;

// Fills the tape by recursive descent. Its methods return false on the first fault without saying
// why, and the half-filled tape is then dropped by build().
class TapeBuilder {
 public:
  using Node = JsonTape::Node;

  TapeBuilder(JsonTape& tape, std::string_view text)
      : tape_(tape), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool run() {
    // The parser skips a byte-order mark at the very start.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    blanks();
    if (!value(0)) return false;
    blanks();
    // Anything else after the value (a NUL byte too) is refused; the parser
    // words why.
    if (p_ != end_) return false;
    // A nested object is listed when it closes, before its parent. In {"b":{"d":1,"c":2},"a":3}
    // node 2 is listed before node 0, so the list must be sorted for the binary search in
    // order_of().
    std::sort(tape_.order_index_.begin(), tape_.order_index_.end(),
              [](const auto& x, const auto& y) { return x.object < y.object; });
    return true;
  }

 private:
  std::uint32_t offset() const { return static_cast<std::uint32_t>(p_ - begin_); }

  void blanks() {
    while (p_ != end_ && is_blank(*p_)) ++p_;
  }

  // Records the current position as the node's start, so it must run before p_ moves on. It may
  // reallocate nodes_, which is why callers keep an index and not a reference while children are
  // added.
  JsonTape::Index push(ValueKind kind) {
    tape_.nodes_.push_back(Node{static_cast<std::uint8_t>(kind), 0, 0, offset(), 0, 0});
    return static_cast<JsonTape::Index>(tape_.nodes_.size() - 1);
  }

  // The depth passed in counts the containers already open, so the outermost object or array has
  // depth 1.
  bool value(std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string();
      case 't': return literal("true", ValueKind::Bool, 1);
      case 'f': return literal("false", ValueKind::Bool, 0);
      case 'n': return literal("null", ValueKind::Null, 0);
      default: return number();
    }
  }

  // Only the word itself is matched. In "truex" the leftover "x" is refused by the caller, which
  // expects a comma, a closing bracket or the end.
  bool literal(std::string_view word, ValueKind kind, std::uint8_t flag) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    const auto i = push(kind);
    tape_.nodes_[i].flags = flag;
    p_ += word.size();
    return true;
  }

  // The members or elements up to `close`, each read by `item`.
  template <class Item>
  bool items(char close, Item&& item) {
    ++p_;  // the opening bracket
    blanks();
    if (p_ != end_ && *p_ == close) {
      ++p_;
      return true;
    }
    while (true) {
      if (!item()) return false;
      blanks();
      if (p_ == end_) return false;
      if (*p_ == close) {
        ++p_;
        return true;
      }
      // After a comma the loop goes straight to another item, so a closing bracket there is not
      // taken as the end.
      if (*p_ != ',') return false;
      ++p_;
      blanks();
    }
  }

  // Runs once the closing bracket is consumed: b becomes the text offset just past it and c the
  // index just past the last descendant. An empty container thus has c equal to self + 1, and a
  // whole subtree can be skipped in one step.
  void close(JsonTape::Index self) {
    auto& node = tape_.nodes_[self];
    node.b = offset();
    node.c = static_cast<JsonTape::Index>(tape_.nodes_.size());
  }

  bool object(std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    const auto self = push(ValueKind::Object);
    bool sorted = true;
    // Zero can stand for "no key yet" because node 0 is the root value and a key comes after its
    // object.
    JsonTape::Index previous = 0;
    const bool ok = items('}', [&] {
      if (p_ == end_ || *p_ != '"') return false;
      const auto key = static_cast<JsonTape::Index>(tape_.nodes_.size());
      if (!string()) return false;
      // The comparison is strict, so a repeated key also counts as unsorted and reaches order(),
      // which drops the earlier ones.
      if (previous != 0 && sorted && !(tape_.as_string(previous) < tape_.as_string(key))) sorted = false;
      previous = key;
      blanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      blanks();
      // The value follows its key directly, and a string takes one node, so a value's index is its
      // key's plus one. Other methods rely on this.
      return value(depth);
    });
    if (!ok) return false;
    close(self);
    if (!sorted) order(self);
    return true;
  }

  // Lists the distinct keys of an object whose keys are not strictly
  // ascending, in byte order, keeping the last of a repeated key.
  void order(JsonTape::Index self) {
    // One scratch list serves all objects. That works because order() runs after the object's
    // children are finished and does not recurse.
    keys_.clear();
    for (JsonTape::Index key = self + 1; key < tape_.nodes_[self].c; key = tape_.next(key + 1)) keys_.push_back(key);
    // Stability keeps equal keys in document order, so the last of a run is the last one written.
    // For {"b":1,"a":2,"b":3} the keys are nodes 1, 3 and 5; they sort to 3, 1, 5, and node 1 is
    // dropped for node 5.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [&](JsonTape::Index x, JsonTape::Index y) { return tape_.as_string(x) < tape_.as_string(y); });
    const auto begin = static_cast<std::uint32_t>(tape_.orders_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (k + 1 < keys_.size() && tape_.as_string(keys_[k]) == tape_.as_string(keys_[k + 1])) continue;
      tape_.orders_.push_back(keys_[k]);
    }
    // The flag marks the objects that have an entry in order_index_; order_of() may be asked only
    // about those.
    tape_.nodes_[self].flags |= JsonTape::kUnsorted;
    tape_.order_index_.push_back({self, begin, static_cast<std::uint32_t>(tape_.orders_.size() - begin)});
  }

  bool array(std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    const auto self = push(ValueKind::Array);
    if (!items(']', [&] { return value(depth); })) return false;
    close(self);
    return true;
  }

  // A string whose bytes are checked in place; only one that holds escapes is
  // copied, unescaped, into the tape's buffer.
  bool string() {
    const auto self = push(ValueKind::String);
    // c keeps the offset of the opening quote, since a is replaced below and, for an escaped
    // string, no longer points into the text.
    tape_.nodes_[self].c = offset();
    ++p_;  // '"'
    const char* start = p_;
    bool escaped = false;
    while (true) {
      p_ = lexing::plain_string_run(p_, end_, true);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = base::utf8_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      escaped = true;
      p_ += 2;  // an escape is checked when it is decoded
      if (p_ > end_) return false;
    }
    auto& node = tape_.nodes_[self];
    if (!escaped) {
      node.a = static_cast<std::uint32_t>(start - begin_);
      node.b = static_cast<std::uint32_t>(p_ - start);
      ++p_;
      return true;
    }
    // All escaped strings share one buffer, and a and b become this one's start and length there.
    // If "a\nb" is the first, it gets a = 0 and b = 3.
    const std::size_t at = tape_.unescaped_.size();
    if (!unescape(start, p_, tape_.unescaped_)) return false;
    auto& filled = tape_.nodes_[self];
    filled.flags |= JsonTape::kEscaped;
    filled.a = static_cast<std::uint32_t>(at);
    filled.b = static_cast<std::uint32_t>(tape_.unescaped_.size() - at);
    ++p_;
    // The offsets above were narrowed to 32 bits, so a buffer too large for them fails the build.
    return tape_.unescaped_.size() <= std::numeric_limits<std::uint32_t>::max();
  }

  // The bytes between the quotes, whose plain bytes and UTF-8 were checked.
  bool unescape(const char* p, const char* end, std::string& out) const {
    while (p != end) {
      if (*p != '\\') {
        out.push_back(*p++);
        continue;
      }
      ++p;
      const char e = *p++;
      if (e == 'u') {
        std::uint32_t cp = 0;
        if (!lexing::unicode_escape(p, end, cp)) return false;
        base::append_utf8(out, cp);
        continue;
      }
      const char plain = lexing::simple_escape(e);
      if (plain == 0) return false;
      out.push_back(plain);
    }
    return true;
  }

  // Splits a 64-bit value over two fields, low half in b. For 5000000000, b is 705032704 and c is
  // 1.
  void set_bits(JsonTape::Index i, std::uint64_t v) {
    tape_.nodes_[i].b = static_cast<std::uint32_t>(v);
    tape_.nodes_[i].c = static_cast<std::uint32_t>(v >> 32);
  }

  // The parser's kinds: an integer is unsigned when it fits, negative when it
  // fits an i64 (a negative zero is the integer 0), a float otherwise.
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    lexing::NumberShape shape;
    if (!lexing::number_shape(p_, end_, shape)) return false;
    const char* digits_end = shape.integer_end;
    const bool is_float = shape.fraction || shape.exponent;
    const auto saved = p_;
    // The shape check has moved p_ past the number, but push() takes the start from p_, so it is
    // put back for that call.
    p_ = start;
    const auto self = push(ValueKind::Unsigned);
    p_ = saved;
    if (!is_float) {
      std::uint64_t magnitude = 0;
      const char* first = negative ? start + 1 : start;
      const auto [ptr, ec] = std::from_chars(first, digits_end, magnitude);
      // An integer too large for 64 bits fails here and falls through to be read as a float, as
      // 18446744073709551616 is.
      if (ec == std::errc() && ptr == digits_end) {
        if (!negative) {
          set_bits(self, magnitude);
          return true;
        }
        if (magnitude == 0) {
          // The node stays Unsigned with value 0; the flag only tells to_json() to produce a
          // signed zero. Canonical text gives "0".
          tape_.nodes_[self].flags |= kSignedZero;
          return true;
        }
        if (magnitude <= std::uint64_t{1} << 63) {
          tape_.nodes_[self].kind = static_cast<std::uint8_t>(ValueKind::Negative);
          // Negating the magnitude directly would overflow for 2^63. Taking one off first gives
          // 2^63 - 1, which fits; negating that and subtracting one yields the smallest i64.
          set_bits(self, static_cast<std::uint64_t>(-static_cast<std::int64_t>(magnitude - 1) - 1));
          return true;
        }
      }
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, v);
    if (ec == std::errc::result_out_of_range) {
      // Too small gives zero or a subnormal, as the parser's strtod does; too
      // large is refused like the parser refuses it.
      const std::string copy(start, p_);
      v = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc() || ptr != p_) {
      return false;
    }
    if (!std::isfinite(v)) return false;
    tape_.nodes_[self].kind = static_cast<std::uint8_t>(ValueKind::Float);
    std::uint64_t raw = 0;
    static_assert(sizeof raw == sizeof v);
    __builtin_memcpy(&raw, &v, sizeof raw);
    set_bits(self, raw);
    return true;
  }

 public:
  // Set only on an Unsigned node. It is public because JsonTape::to_json() reads it.
  static constexpr std::uint8_t kSignedZero = 4;  // "-0": the parser's signed integer 0

 private:
  JsonTape& tape_;
  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<JsonTape::Index> keys_;
};

std::expected<JsonTape, std::string> JsonTape::build(std::string_view text) {
  JsonTape tape;
  tape.text_ = text;
  // Keeps each text offset within 32 bits.
  if (text.size() < std::numeric_limits<std::uint32_t>::max()) {
    // About one node per seven bytes of a document; pages reserved beyond the
    // last node are never touched, so a generous guess costs no memory.
    tape.nodes_.reserve(text.size() / 4 + 16);
    if (TapeBuilder(tape, text).run() && tape.nodes_.size() < std::numeric_limits<std::uint32_t>::max()) {
      return tape;
    }
  } else {
    return std::unexpected(std::string("JSON text of 4 GiB or more"));
  }
  // Reached only when the builder refused the text or there were too many nodes. The last message
  // is used if the parser accepts the text all the same.
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return std::unexpected(std::string("JSON text could not be indexed"));
}

double JsonTape::as_float(Index i) const {
  const std::uint64_t raw = bits(i);
  double v = 0;
  __builtin_memcpy(&v, &raw, sizeof v);
  return v;
}

// The object must carry kUnsorted: the search result is used without checking that an entry was
// found.
std::pair<std::uint32_t, std::uint32_t> JsonTape::order_of(Index object) const {
  const auto it = std::lower_bound(order_index_.begin(), order_index_.end(), object,
                                   [](const Order& o, Index n) { return o.object < n; });
  return {it->begin, it->count};
}

std::size_t JsonTape::size(Index i) const {
  const Node& n = nodes_[i];
  if (n.kind == static_cast<std::uint8_t>(ValueKind::Object)) {
    // Repeated keys count once, so {"a":1,"a":2} has size 1. Other containers are counted by
    // walking their children, which takes time in proportion to their number.
    if (n.flags & kUnsorted) return order_of(i).second;
    std::size_t count = 0;
    for (Index key = i + 1; key < n.c; key = next(key + 1)) ++count;
    return count;
  }
  if (n.kind == static_cast<std::uint8_t>(ValueKind::Array)) {
    std::size_t count = 0;
    for (Index item = i + 1; item < n.c; item = next(item)) ++count;
    return count;
  }
  return 0;
}

// Returns the value's index, or 0 when the key is absent; 0 is the root and so cannot be a
// member's value. The entries are searched one after another.
JsonTape::Index JsonTape::find(Index object, std::string_view key) const {
  Index found = 0;
  for_each_entry(object, [&](std::string_view k, Index value) {
    if (k != key) return true;
    found = value;
    return false;
  });
  return found;
}

std::string_view JsonTape::raw_text(Index i) const {
  const Node& n = nodes_[i];
  if (is_container(n)) return text_.substr(n.a, n.b - n.a);
  switch (static_cast<ValueKind>(n.kind)) {
    case ValueKind::Null: return text_.substr(n.a, 4);
    case ValueKind::Bool: return text_.substr(n.a, n.flags ? 4 : 5);
    case ValueKind::String: {
      if (!(n.flags & kEscaped)) return text_.substr(n.c, n.b + 2);
      // For an escaped string b is the unescaped length, so the end must be found again in the
      // text. Stepping two bytes at a backslash passes over escaped quotes; the builder has
      // already ensured that a closing quote exists.
      std::size_t end = n.c + 1;
      while (text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
      return text_.substr(n.c, end + 1 - n.c);
    }
    default: {
      // A number's b and c hold its value and not its length, so its text is scanned up to the
      // next delimiter or the end.
      std::size_t end = n.a;
      while (end < text_.size() && !is_blank(text_[end]) && text_[end] != ',' && text_[end] != ']' &&
             text_[end] != '}') {
        ++end;
      }
      return text_.substr(n.a, end - n.a);
    }
  }
}

JsonValue JsonTape::to_json(Index i) const {
  const Node& n = nodes_[i];
  switch (static_cast<ValueKind>(n.kind)) {
    case ValueKind::Null: return JsonValue();
    case ValueKind::Bool: return JsonValue(n.flags != 0);
    case ValueKind::Unsigned:
      if (n.flags & TapeBuilder::kSignedZero) return JsonValue(std::int64_t{0});
      return JsonValue(as_unsigned(i));
    case ValueKind::Negative: return JsonValue(as_negative(i));
    case ValueKind::Float: return JsonValue(as_float(i));
    case ValueKind::String: return JsonValue(std::string(as_string(i)));
    case ValueKind::Array: {
      JsonValue out = JsonValue::array();
      auto& dst = out.get_ref<JsonValue::array_t&>();
      dst.reserve(size(i));
      for (Index item = i + 1; item < n.c; item = next(item)) dst.push_back(to_json(item));
      return out;
    }
    case ValueKind::Object: {
      JsonValue out = JsonValue::object();
      auto& dst = out.get_ref<JsonValue::object_t&>();
      for_each_entry(i, [&](std::string_view key, Index value) {
        // Hinting at the end suits keys that arrive in ascending order, which is the order that
        // the builder's sorted check and order() prepare.
        dst.emplace_hint(dst.end(), std::string(key), to_json(value));
        return true;
      });
      return out;
    }
  }
  return JsonValue();
}

void JsonTape::append_canonical_text(Index i, std::string& out) const {
  // Without kRebase nothing is written to the tape.
  const_cast<JsonTape*>(this)->write_canonical<false>(i, out);
}

// Moves only the nodes it writes, yet replaces the text for the whole tape. Nodes outside i, or
// left out as earlier repeats of a key, keep offsets into the old text and must not be read for
// their text afterwards. The old text is still read during the writing, so out must not be its
// buffer.
void JsonTape::rebase_on_canonical_text(Index i, std::string& out) {
  write_canonical<true>(i, out);
  // Canonical text can be longer than its source, so the 32-bit limit is checked again.
  ZELVANE_CHECK(out.size() <= std::numeric_limits<std::uint32_t>::max());
  // From here on the tape reads from out, which must stay alive and unchanged.
  text_ = out;
}

namespace {

// Whether a float's text is already what the float writer gives for its value:
// -?(0|[1-9][0-9]*)\.[0-9]+ with at most 15 digits, no trailing zero but in
// ".0", and no value under 1e-5 but zero. Fifteen digits name one double and
// are its shortest round-trip digits, which the writer lays out so.
bool is_compact_float_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  // The size less one counts the digits without the point. Text with no point, such as "1e5", goes
  // to the float writer.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || text.size() - 1 > 15) return false;
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = text.substr(dot + 1);
  const auto digits = [](std::string_view d) {
    for (char c : d) {
      if (!lexing::is_digit(c)) return false;
    }
    return true;
  };
  if (!digits(whole) || !digits(fraction)) return false;
  if (whole.size() > 1 && whole.front() == '0') return false;
  if (fraction.size() > 1 && fraction.back() == '0') return false;
  // Allows at most four zeros after the point: "0.00001" passes with its first nonzero digit at
  // index 4, "0.000001" does not.
  if (whole == "0" && fraction != "0" && fraction.find_first_not_of('0') > 4) return false;
  return true;
}

}  // namespace

template <bool kRebase>
void JsonTape::write_canonical(Index i, std::string& out) {
  // Writing adds no nodes, so this reference stays valid through the recursion.
  const Node& n = nodes_[i];
  // Taken before anything is appended, as this is where the value will start in the new text.
  const auto at = static_cast<std::uint32_t>(out.size());
  switch (static_cast<ValueKind>(n.kind)) {
    case ValueKind::Null: out += "null"; break;
    case ValueKind::Bool: out += n.flags ? "true" : "false"; break;
    case ValueKind::Unsigned: append_integer(out, as_unsigned(i)); break;
    case ValueKind::Negative: append_integer(out, as_negative(i)); break;
    case ValueKind::Float: {
      const std::string_view raw = raw_text(i);
      if (is_compact_float_text(raw)) {
        out.append(raw);
      } else {
        append_json_float(out, as_float(i));
      }
      break;
    }
    case ValueKind::String:
      if (n.flags & kEscaped) {
        append_json_string(out, as_string(i));
      } else {
        // Its bytes hold no quote, backslash or control byte: the text as it
        // stands, quotes included, is its compact form.
        out.append(text_.substr(n.a - 1, n.b + 2));
      }
      break;
    case ValueKind::Array: {
      out.push_back('[');
      for (Index item = i + 1; item < n.c; item = next(item)) {
        if (item != i + 1) out.push_back(',');
        write_canonical<kRebase>(item, out);
      }
      out.push_back(']');
      break;
    }
    case ValueKind::Object: {
      out.push_back('{');
      bool first = true;
      for_each_entry(i, [&](std::string_view, Index value) {
        if (!first) out.push_back(',');
        first = false;
        // Writing the key through its own node also moves that node's offsets when rebasing.
        write_canonical<kRebase>(value - 1, out);  // the key node
        out.push_back(':');
        write_canonical<kRebase>(value, out);
        return true;
      });
      out.push_back('}');
      break;
    }
  }
  if constexpr (kRebase) {
    // Offsets move only once the value is written, as writing reads them. A
    // plain string's bytes are written unchanged (none needs an escape) after
    // its quote; an escaped one's stay in unescaped_.
    Node& moved = nodes_[i];
    if (moved.kind == static_cast<std::uint8_t>(ValueKind::String)) {
      moved.c = at;
      if (!(moved.flags & kEscaped)) moved.a = at + 1;
    } else {
      moved.a = at;
      // A container's c is a node index and a number's b and c are its value, so neither changes
      // with the text.
      if (is_container(moved)) moved.b = static_cast<std::uint32_t>(out.size());
    }
  }
}

}  // namespace zelvane::project_model
