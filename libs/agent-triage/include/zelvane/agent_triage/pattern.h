#pragma once
// Regular expressions of the assistant's chat handling, on PCRE2.
//
// Dialect: Perl-like, UTF-8, Unicode classes; "(?i)" folds case by Unicode
// case folding; "^" and "$" anchor at the ends of the whole text (never
// multiline); "." matches everything but LF (the one line break) unless
// "(?s)"; the leftmost match wins, alternatives tried left to right.
// The classes are spelled out before compiling (translate_classes):
//   \w  letters (Alphabetic), marks, decimal digits (Nd), connector punctuation
//   \W  its complement; \b, \B the boundary (or not) of that class
//   \d  any decimal digit (Nd); \s any White_Space; \D, \S the complements
//
// Searches run on the JIT with a match limit; a search that reaches a limit
// counts as no match and writes one line on standard error. Match data belongs
// to one call. A Pattern is immutable after construction and may be shared by
// threads. Fixed patterns live in a PatternTable: each is compiled (and
// JIT-compiled) once per process, the first time it is asked for; racing first
// uses compile it once and all see the finished pattern.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace zelvane::agent_triage {

// One match: the whole match and its numbered groups (absent when a group took
// no part). Views into the searched text.
struct Captures {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::optional<std::string_view>> groups;  // [0] is the whole match

  [[nodiscard]] std::optional<std::string_view> group(std::size_t index) const {
    return index < groups.size() ? groups[index] : std::nullopt;
  }
};

// The pattern text with the classes above spelled out in PCRE2 syntax.
[[nodiscard]] std::string translate_classes(std::string_view source);

class Pattern {
 public:
  // Compiles a fixed pattern; a pattern that does not compile is a bug and
  // aborts with its text and PCRE2's message.
  explicit Pattern(std::string_view source);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  [[nodiscard]] bool matches(std::string_view subject) const;
  // The leftmost match at or after byte `from`, or none.
  [[nodiscard]] std::optional<Captures> search(std::string_view subject, std::size_t from = 0) const;
  // Every non-overlapping match, left to right.
  [[nodiscard]] std::vector<Captures> search_all(std::string_view subject) const;
  // The pieces between matches, each trimmed of White_Space, empty ones dropped.
  [[nodiscard]] std::vector<std::string_view> split(std::string_view subject) const;

  [[nodiscard]] std::string_view source() const noexcept { return source_; }

 private:
  // < 0: no match (or a limit reached); otherwise the match's ovector is copied.
  // `checked`: the subject's UTF-8 was validated by an earlier search.
  int run(std::string_view subject, std::size_t from, Captures* out, bool checked) const;

  std::string source_;
  pcre2_real_code_8* code_ = nullptr;
};

// Fixed patterns by index, each compiled on first use. The sources must
// outlive the table (string literals).
class PatternTable {
 public:
  explicit PatternTable(std::span<const std::string_view> sources);
  ~PatternTable();
  PatternTable(const PatternTable&) = delete;
  PatternTable& operator=(const PatternTable&) = delete;

  [[nodiscard]] const Pattern& operator[](std::size_t index) const;
  [[nodiscard]] std::size_t size() const noexcept { return sources_.size(); }
  [[nodiscard]] std::string_view source(std::size_t index) const { return sources_[index]; }
  // How many entries have been compiled so far (for tests of first use).
  [[nodiscard]] std::size_t compiled_count() const noexcept;

 private:
  struct Slot;
  std::span<const std::string_view> sources_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace zelvane::agent_triage
