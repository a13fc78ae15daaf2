/*
 * Compiles regular expressions with PCRE2 under one fixed set of Unicode rules and runs them with
 * bounded effort. A source has its shorthand classes rewritten before it is compiled, and every
 * search goes through run, which folds no match, bad UTF-8 and a reached limit into one negative
 * result. search_all walks a subject by repeated runs, and split cuts around what that walk finds.
 * Limits and JIT stack live per thread, so threads can share a compiled pattern. The table at the
 * end delays each compile until its index is first used.
 */
#include "zelvane/agent_triage/pattern.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "zelvane/agent_triage/chat_text.h"
#include "zelvane/base/check.h"

namespace zelvane::agent_triage {
namespace {

// The limit holds for each start position of a search: enough for a linear
// scan over a pasted megabyte, while an attempt that backtracks without end
// stops here (tens of milliseconds) instead of stalling the window's thread.
// Patterns that could otherwise retry a long scan from many start positions
// are written so that they do not.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

// Kept without brackets so that it can be spliced into a class the source has already opened.
constexpr std::string_view kWord = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc})";

// One match context and JIT stack per thread: the match context carries the
// limits, the stack lets the JIT run long subjects without touching the
// thread's own stack.
struct ThreadMatchContext {
  ThreadMatchContext() {
    context = pcre2_match_context_create(nullptr);
    ZELVANE_CHECK(context != nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // Without this stack the JIT uses a 32 KiB block on the thread's own stack, so a failed
    // allocation is tolerated here, unlike a missing context.
    if (stack != nullptr) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~ThreadMatchContext() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
  }
  ThreadMatchContext(const ThreadMatchContext&) = delete;
  ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;

  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
};

pcre2_match_context* match_context() {
  thread_local ThreadMatchContext local;
  return local.context;
}

bool is_limit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    ZELVANE_CHECK(data != nullptr);
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

// Copies the source byte by byte and replaces only the shorthands, tracking whether it stands
// inside a class because the replacement differs there. Outside, \w becomes a bracketed class;
// inside, [\w-] becomes [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}-], since a nested bracket would be a
// literal member.
std::string translate_classes(std::string_view source) {
  const std::string word_class = "[" + std::string(kWord) + "]";
  const std::string not_word_class = "[^" + std::string(kWord) + "]";
  // True where exactly one side is a word character. The negative lookarounds also hold at the
  // ends of the subject, so "clip" has boundaries at 0 and 4.
  const std::string boundary =
      "(?:(?<=" + word_class + ")(?!" + word_class + ")|(?<!" + word_class + ")(?=" + word_class + "))";
  const std::string not_boundary =
      "(?:(?<=" + word_class + ")(?=" + word_class + ")|(?<!" + word_class + ")(?!" + word_class + "))";

  std::string out;
  out.reserve(source.size() * 2);
  bool in_class = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    // An escape is consumed as a pair, so \[ opens no class and a w after an escaped backslash
    // stays a plain letter. A lone backslash at the end is copied as it is.
    if (c == '\\' && i + 1 < source.size()) {
      const char e = source[++i];
      if (in_class) {
        switch (e) {
          case 'w': out += kWord; continue;
          case 'd': out += R"(\p{Nd})"; continue;
          case 'D': out += R"(\P{Nd})"; continue;
          case 's': out += R"(\p{White_Space})"; continue;
          case 'S': out += R"(\P{White_Space})"; continue;
          // The complement of four joined properties cannot be written as a list of class members,
          // so such a source is refused.
          case 'W': ZELVANE_CHECK(!"\\W inside a character class is not supported"); break;
          default: break;
        }
      } else {
        switch (e) {
          case 'w': out += word_class; continue;
          case 'W': out += not_word_class; continue;
          case 'd': out += R"(\p{Nd})"; continue;
          case 'D': out += R"(\P{Nd})"; continue;
          case 's': out += R"(\p{White_Space})"; continue;
          case 'S': out += R"(\P{White_Space})"; continue;
          case 'b': out += boundary; continue;
          case 'B': out += not_boundary; continue;
          default: break;
        }
      }
      out.push_back('\\');
      out.push_back(e);
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out.push_back(c);
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < source.size() && source[i + 1] == '^') out.push_back(source[++i]);
      if (i + 1 < source.size() && source[i + 1] == ']') out.push_back(source[++i]);
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out.push_back(c);
  }
  return out;
}

Pattern::Pattern(std::string_view source) : source_(source) {
  const std::string translated = translate_classes(source);
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  ZELVANE_CHECK(compile != nullptr);
  pcre2_set_newline(compile, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_DOLLAR_ENDONLY keeps $ from matching before a final line feed: x$ does not match "x\n".
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, compile);
  pcre2_compile_context_free(compile);
  if (code_ == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "[quorval] pattern %s does not compile at %zu: %s\n", source_.c_str(),
                 static_cast<std::size_t>(offset), reinterpret_cast<const char*>(message));
    ZELVANE_CHECK(code_ != nullptr);
  }
  // Without a JIT on this machine the interpreter runs the same pattern.
  (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() { pcre2_code_free(code_); }

// Returns -1 for every failure and then leaves out untouched; on success the count is at least 1,
// because the match data has room for all groups. Pass checked only when this same subject has
// already passed PCRE2's check, since invalid UTF-8 is undefined behaviour without it.
int Pattern::run(std::string_view subject, std::size_t from, Captures* out, bool checked) const {
  MatchData match(code_);
  // PCRE2 checks the UTF-8 of the whole rest of the subject on every call; a
  // walk over the matches of one subject checks it once.
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                             checked ? PCRE2_NO_UTF_CHECK : 0, match.data, match_context());
  if (rc < 0) {
    if (is_limit(rc)) {
      std::fprintf(stderr, "[quorval] pattern search stopped at a limit and counts as no match: %s\n", source_.c_str());
    }
    return -1;
  }
  if (out != nullptr) {
    // Offsets come in pairs, pair 0 being the whole match. For a(b)?(c) on "xac" they are 1,3,
    // then unset, then 2,3, so group 1 stays nullopt, unlike a group that matched empty text.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    const uint32_t pairs = pcre2_get_ovector_count(match.data);
    out->begin = ovector[0];
    out->end = ovector[1];
    out->groups.assign(pairs, std::nullopt);
    for (uint32_t i = 0; i < pairs; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      out->groups[i] = subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  return rc;
}

bool Pattern::matches(std::string_view subject) const { return run(subject, 0, nullptr, false) >= 0; }

// The start is a byte offset. One inside a character or past the end is an error to PCRE2 and
// comes back as nullopt.
std::optional<Captures> Pattern::search(std::string_view subject, std::size_t from) const {
  Captures captures;
  if (run(subject, from, &captures, false) < 0) return std::nullopt;
  return captures;
}

std::vector<Captures> Pattern::search_all(std::string_view subject) const {
  std::vector<Captures> all;
  std::size_t from = 0;
  // The end itself is a valid start, so an empty match there is found. For x* on a lone two-byte
  // letter the matches are at 0 and 2; the next start, 3, ends the loop.
  while (from <= subject.size()) {
    Captures next_match;
    // After the first search the subject is known to be valid UTF-8, and every
    // later start is a character boundary.
    if (run(subject, from, &next_match, !all.empty()) < 0) break;
    auto* next = &next_match;
    std::size_t resume = next->end;
    if (next->end == next->begin) {
      // An empty match: step over one whole character.
      resume = next->end + 1;
      while (resume < subject.size() && (static_cast<unsigned char>(subject[resume]) & 0xC0) == 0x80) ++resume;
    }
    all.push_back(std::move(next_match));
    from = resume;
  }
  return all;
}

// Pieces are views, not copies, trimmed and dropped when nothing is left: " a ,, b ," split at
// commas gives "a" and "b".
std::vector<std::string_view> Pattern::split(std::string_view subject) const {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  auto keep = [&](std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) pieces.push_back(piece);
  };
  for (const auto& m : search_all(subject)) {
    // An empty match separates nothing, so it must not cut a piece.
    if (m.end == m.begin) continue;
    keep(subject.substr(start, m.begin - start));
    start = m.end;
  }
  keep(subject.substr(start));
  return pieces;
}

struct PatternTable::Slot {
  std::once_flag once;
  std::unique_ptr<Pattern> pattern;
  std::atomic<bool> ready{false};
};

// Compiles nothing yet. The slots are one fixed array because a once_flag can be neither copied
// nor moved.
PatternTable::PatternTable(std::span<const std::string_view> sources)
    : sources_(sources), slots_(std::make_unique<Slot[]>(sources.size())) {}

// Defined here, where Slot is complete, as unique_ptr needs that to destroy the array.
PatternTable::~PatternTable() = default;

// Callers racing for one index wait until the first has built the pattern. A filled slot is never
// refilled, so the reference stays valid as long as the table.
const Pattern& PatternTable::operator[](std::size_t index) const {
  ZELVANE_CHECK(index < sources_.size());
  Slot& slot = slots_[index];
  std::call_once(slot.once, [&] {
    slot.pattern = std::make_unique<Pattern>(sources_[index]);
    slot.ready.store(true, std::memory_order_release);
  });
  return *slot.pattern;
}

std::size_t PatternTable::compiled_count() const noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (slots_[i].ready.load(std::memory_order_acquire)) ++n;
  }
  return n;
}

}  // namespace zelvane::agent_triage
