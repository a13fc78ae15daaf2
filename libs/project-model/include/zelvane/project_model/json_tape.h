#pragma once
// JsonTape: an index of JSON text that records are read from without a value
// tree. One pass over the text checks it as the parser does and records every
// value as one 16-byte node: scalars and strings point into the text (a string
// that holds escapes into the tape's own buffer of unescaped bytes), containers
// know their extent in nodes and in the text. An object member is two nodes,
// its key (a string) and its value.
//
// Reading a tape (through a JsonView, record_reading.h) gives what reading the
// parsed value of the same text gives: object members in byte order of their
// keys, a key given twice counting once with the value given last, numbers in
// the parser's kinds (an integer out of the 64-bit ranges is a float, "-0" the
// integer 0), the same nesting limit. canonical_text writes a value exactly as
// write_json_text writes the parsed value (compact, keys in byte order), so a
// document's canonical text can be kept in place of its parsed value.
//
// The tape refers to the text it was built from: the text must outlive it.
// Immutable once built but for rebase_on_canonical_text, which its one user
// calls before sharing it; any number of threads may read one tape.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

class JsonTape {
 public:
  using Index = std::uint32_t;

  // Checks and indexes `text`. A text the parser refuses gives the parser's
  // message (as parse_json_text); a text of 4 GiB or more is refused.
  [[nodiscard]] static std::expected<JsonTape, std::string> build(std::string_view text);

  [[nodiscard]] static constexpr Index root() { return 0; }
  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }

  [[nodiscard]] ValueKind kind(Index i) const { return static_cast<ValueKind>(nodes_[i].kind); }
  [[nodiscard]] bool as_bool(Index i) const { return nodes_[i].flags != 0; }
  [[nodiscard]] std::uint64_t as_unsigned(Index i) const { return bits(i); }
  [[nodiscard]] std::int64_t as_negative(Index i) const { return static_cast<std::int64_t>(bits(i)); }
  [[nodiscard]] double as_float(Index i) const;
  [[nodiscard]] std::string_view as_string(Index i) const {
    const Node& n = nodes_[i];
    return (n.flags & kEscaped) ? std::string_view(unescaped_).substr(n.a, n.b) : text_.substr(n.a, n.b);
  }

  // The node after value `i` and everything it holds.
  [[nodiscard]] Index next(Index i) const {
    const Node& n = nodes_[i];
    return is_container(n) ? n.c : i + 1;
  }
  // Elements of an array; distinct keys of an object; 0 otherwise.
  [[nodiscard]] std::size_t size(Index i) const;
  // The value node of an object's member `key` (the last one given), or 0.
  [[nodiscard]] Index find(Index object, std::string_view key) const;

  // f(std::string_view key, Index value) -> bool (false stops), over the
  // members of object `i` in byte order of their keys, each key once.
  template <class F>
  bool for_each_entry(Index i, F&& f) const {
    const Node& n = nodes_[i];
    if (n.flags & kUnsorted) {
      const auto [begin, count] = order_of(i);
      for (std::uint32_t k = 0; k < count; ++k) {
        const Index key = orders_[begin + k];
        if (!f(as_string(key), key + 1)) return false;
      }
      return true;
    }
    for (Index key = i + 1; key < n.c; key = next(key + 1)) {
      if (!f(as_string(key), key + 1)) return false;
    }
    return true;
  }

  // The value's own text, as it stands in the document.
  [[nodiscard]] std::string_view raw_text(Index i) const;
  // The parsed value of node `i` (as parse_json_text of its raw text).
  [[nodiscard]] JsonValue to_json(Index i) const;
  // Appends write_json_text of that parsed value, without building it.
  void append_canonical_text(Index i, std::string& out) const;
  // Appends the canonical text of value `i` to `out` and points the tape at
  // `out`, so that the text it was built from may go: `i` and what it holds
  // then read as before (raw texts in their canonical form), and no other node
  // may be read. `out` must stay unchanged while the tape is read, and must
  // end under 4 GiB: the canonical text is at most 8 times as long as its raw
  // text, so any value of a text under 512 MiB fits.
  void rebase_on_canonical_text(Index i, std::string& out);

 private:
  friend class TapeBuilder;
  static constexpr std::uint8_t kEscaped = 1;   // string: bytes in unescaped_
  static constexpr std::uint8_t kUnsorted = 2;  // object: keys not strictly ascending

  // Strings: a = offset of the bytes (text or unescaped_), b = length, c = text
  // offset of the opening quote. Numbers: a = text offset, b and c = the 64
  // bits of the value. Literals: a = text offset. Containers: a = text offset
  // of the bracket, b = text offset past the closing bracket, c = next node.
  struct Node {
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint16_t unused = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
  };
  static bool is_container(const Node& n) {
    return n.kind == static_cast<std::uint8_t>(ValueKind::Array) ||
           n.kind == static_cast<std::uint8_t>(ValueKind::Object);
  }
  [[nodiscard]] std::uint64_t bits(Index i) const {
    return static_cast<std::uint64_t>(nodes_[i].b) | (static_cast<std::uint64_t>(nodes_[i].c) << 32);
  }
  // Where an unsorted object's key nodes stand in orders_ (byte order, each key once).
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> order_of(Index object) const;
  // append_canonical_text; with kRebase, also moves each node's text offsets to
  // where its canonical text lands in `out`.
  template <bool kRebase>
  void write_canonical(Index i, std::string& out);

  std::string_view text_;
  std::vector<Node> nodes_;
  std::string unescaped_;
  // For each unsorted object: its distinct key nodes in byte order.
  std::vector<Index> orders_;
  // (object node, begin in orders_, count), ascending by node.
  struct Order {
    Index object;
    std::uint32_t begin;
    std::uint32_t count;
  };
  std::vector<Order> order_index_;
};

}  // namespace zelvane::project_model
