/*
 * Maps case through ICU and trims, cuts, counts and searches UTF-8 text. The case functions return
 * new strings, while trimming and cutting return views into the caller's text, which must outlive
 * them. Cuts and counts find characters by skipping continuation bytes (10xxxxxx), without
 * decoding.
 */
#include "zelvane/agent_triage/chat_text.h"

#include <string.h>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include "zelvane/base/utf8.h"

namespace zelvane::agent_triage {
namespace {

enum class Case { lower, upper };

std::string map_case(std::string_view text, Case which) {
  std::string out;
  out.reserve(text.size());
  // The size is only a starting capacity; "İ" grows from two bytes to three in lower case.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode error = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  // The root locale (""): no language-specific rules, the final-sigma rule applies.
  if (which == Case::lower) {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, error);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, error);
  }
  if (U_FAILURE(error)) return std::string(text);
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) { return map_case(text, Case::lower); }

std::string upper_case_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t end = 0;
  UChar32 c = 0;
  U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), c);
  // A negative value marks an ill-formed first character, and the text is returned unchanged.
  if (c < 0) return std::string(text);
  std::string out = map_case(text.substr(0, static_cast<std::size_t>(end)), Case::upper);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

bool contains(std::string_view text, std::string_view part) noexcept {
  // An empty part is found in every text, even an empty one.
  if (part.empty()) return true;
  return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

std::string_view trim(std::string_view text) noexcept { return base::trim_white_space(text); }

std::string_view cut_bytes(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back: "é"
  // with limit 1 gives an empty view.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::size_t scalar_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view cut_scalars(std::string_view text, std::size_t count) noexcept {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the next character's start keeps the last one whole: "aéb" cut to 2 gives
      // three bytes.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace zelvane::agent_triage
